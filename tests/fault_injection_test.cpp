// Systematic fault injection: every configuration access of a clean run on a reference board is
// faulted in turn, a read by returning FFFFFFFFh (a device that dropped off the bus) and a write by
// not taking effect. Each faulted run must end without a halt and within the invariants of the
// fuzz harness. What it leaves is put in a class: a sound fabric (the route verifier passes), a
// fallback announced by an event the clean run did not raise, or an unsound fabric nobody was told
// about. The module reads each register once and does not read its writes back, so a single
// misread or lost access can leave a wrong fabric silently; those runs are counted, not failed.
// The count of faulted runs per class is printed and recorded as test properties.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/events.h"
#include "fabric_run.h"
#include "hw/bootstrap.h"
#include "reference_boards.h"
#include "sim/machine.h"
#include "sim/route_verifier.h"

namespace {

using sim::AccessFault;
using sim::AccessKind;

struct Run {
  sim::RunResult result;
  htfabric::FabricState state{};
  sim::VerifyReport report;
  std::vector<std::string> unexpected;
  std::vector<AccessKind> kinds;  // clean run only: the kind of each configuration access
  std::vector<uint32_t> addresses;
};

Run run_board(const sim::Board& board, std::optional<AccessFault> fault) {
  sim::Machine m(board, sim::MachineOptions{!fault.has_value(), fault});
  Run r;
  htfabric::FamilyOps ops{};
  r.result = m.run({}, [&](const PlatformConfig* config) {
    if (htfabric::is_bootstrap_processor()) htfabric::run_fabric(config, &r.state, &ops);
  });
  r.report = sim::verify_fabric(m);
  r.unexpected = m.unexpected();
  for (const sim::Access& a : m.trace()) {
    if (a.kind == AccessKind::ConfigRead || a.kind == AccessKind::ConfigWrite) {
      r.kinds.push_back(a.kind);
      r.addresses.push_back(a.address);
    }
  }
  return r;
}

// Events by which the module announces that it fell back or left something out.
bool announces_fallback(const sim::Event& e) {
  return e.severity == SEV_ERROR || e.severity == SEV_FAULT || e.severity == SEV_WARNING;
}

std::set<uint32_t> fallback_codes(const Run& r) {
  std::set<uint32_t> codes;
  for (const sim::Event& e : r.result.events) {
    if (announces_fallback(e)) codes.insert(e.code);
  }
  return codes;
}

// The invariants every run keeps, whatever the hardware answered. Empty when they hold.
std::string broken_invariant(const Run& r) {
  if (r.result.outcome != sim::Outcome::Completed) return "the run did not complete";
  if (r.state.link_count > htfabric::MAX_PORT_PAIRS) return "more than 64 port pairs";
  for (int i = 0; i < 2 * r.state.link_count; ++i) {
    if (r.state.ports[i].sel_freq > 15) return "frequency index above 15";
  }
  for (const sim::Event& e : r.result.events) {
    if (e.record.empty() || e.record[0] != htfabric::event_record_length(e.code)) {
      return "event record of the wrong length";
    }
  }
  if (!r.unexpected.empty()) return "unexpected access: " + r.unexpected.front();
  return "";
}

std::string failed_checks(const sim::VerifyReport& report) {
  std::string out;
  for (const auto& c : report.checks) {
    if (!c.passed) out += (out.empty() ? "" : ", ") + c.name + " (" + c.messages.front() + ")";
  }
  return out;
}

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08Xh", v);
  return buf;
}

struct Tally {
  std::map<std::string, int> classes;
  int runs = 0;
};

// Faults every access of the clean run of `board` whose kind the fault applies to.
void inject_every_access(const std::string& name, const sim::Board& board, Tally* total) {
  const Run clean = run_board(board, std::nullopt);
  ASSERT_EQ(broken_invariant(clean), "");
  ASSERT_TRUE(clean.report.passed) << failed_checks(clean.report);
  const std::set<uint32_t> clean_fallbacks = fallback_codes(clean);

  Tally tally;
  for (uint64_t k = 0; k < clean.kinds.size(); ++k) {
    const bool read = clean.kinds[k] == AccessKind::ConfigRead;
    const AccessFault fault{read ? AccessFault::Kind::ReadAllOnes : AccessFault::Kind::DropWrite,
                            k};
    const Run r = run_board(board, fault);
    ++tally.runs;
    const std::string where = name + ", " + (read ? "read" : "write") + " " + std::to_string(k) +
                              " of " + hex(clean.addresses[k]) + " faulted";
    const std::string broken = broken_invariant(r);
    if (!broken.empty()) {
      ADD_FAILURE() << where << ": " << broken;
      continue;
    }
    std::set<uint32_t> announced;
    for (uint32_t code : fallback_codes(r)) {
      if (!clean_fallbacks.count(code)) announced.insert(code);
    }
    std::string outcome;
    if (r.report.passed) {
      outcome = announced.empty() ? "sound" : "sound, fallback announced";
    } else if (!announced.empty()) {
      outcome = "unsound, fallback announced";
    } else {
      outcome = "unsound, silent";
    }
    ++tally.classes[std::string(read ? "read " : "write ") + outcome];
  }
  std::printf("%s: %d faulted runs\n", name.c_str(), tally.runs);
  for (const auto& [c, n] : tally.classes) {
    std::printf("  %-40s %d\n", c.c_str(), n);
    total->classes[c] += n;
  }
  total->runs += tally.runs;
}

TEST(FaultInjection, EveryAccessOfTheReferenceBoards) {
  Tally total;
  for (const auto& reference : reference_boards::all()) {
    SCOPED_TRACE(reference.name);
    inject_every_access(reference.name, reference.board, &total);
  }
  std::printf("all boards: %d faulted runs\n", total.runs);
  ::testing::Test::RecordProperty("faulted_runs", total.runs);
  for (const auto& [c, n] : total.classes) {
    std::printf("  %-40s %d\n", c.c_str(), n);
    std::string key = c;
    for (char& ch : key) ch = (ch == ' ' || ch == ',') ? '_' : ch;
    ::testing::Test::RecordProperty(key, n);
  }
}

}  // namespace
