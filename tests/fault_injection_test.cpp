// Systematic fault injection: every configuration access of a clean run on a reference board is
// faulted in turn, a read by returning FFFFFFFFh (a device that dropped off the bus) and a write by
// not taking effect. Each faulted run must end without a halt and within the invariants of the
// fuzz harness. What it leaves is put in a class: a sound fabric (the route verifier passes), a
// fallback announced by an event the clean run did not raise, or an unsound fabric nobody was told
// about. fabric_init reads each register once and does not read its writes back, so a single
// misread or lost access can leave a wrong fabric silently. fabric_init_checked makes the same
// accesses (those are the ones faulted), reads a processor register that gave all ones once more,
// and reads back what the run programmed: every unsound run it leaves silent must be one the
// read-back cannot see. The count of faulted runs per class is asserted for both entries, printed
// and recorded as test properties.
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

using Entry = void (*)(const PlatformConfig*, htfabric::FabricState*, htfabric::FamilyOps*);

Run run_board(const sim::Board& board, Entry entry, std::optional<AccessFault> fault) {
  sim::Machine m(board, sim::MachineOptions{!fault.has_value(), fault});
  Run r;
  htfabric::FamilyOps ops{};
  r.result = m.run({}, [&](const PlatformConfig* config) {
    if (htfabric::is_bootstrap_processor()) entry(config, &r.state, &ops);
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
  // Unsound runs no event announced: "board, read|write k of ADDRESS faulted", with the address.
  std::vector<std::pair<std::string, uint32_t>> silent;
};

// Faults every access of fabric_init's clean run of `board` in turn, running `entry`.
void inject_every_access(const std::string& name, const sim::Board& board, Entry entry,
                         Tally* total) {
  const Run plain_clean = run_board(board, htfabric::run_fabric, std::nullopt);
  const Run clean = run_board(board, entry, std::nullopt);
  ASSERT_EQ(broken_invariant(clean), "");
  ASSERT_TRUE(clean.report.passed) << failed_checks(clean.report);
  const std::set<uint32_t> clean_fallbacks = fallback_codes(clean);

  Tally tally;
  for (uint64_t k = 0; k < plain_clean.kinds.size(); ++k) {
    const bool read = clean.kinds[k] == AccessKind::ConfigRead;
    const AccessFault fault{read ? AccessFault::Kind::ReadAllOnes : AccessFault::Kind::DropWrite,
                            k};
    const Run r = run_board(board, entry, fault);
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
      tally.silent.emplace_back(where, clean.addresses[k]);
    }
    ++tally.classes[std::string(read ? "read " : "write ") + outcome];
  }
  std::printf("%s: %d faulted runs\n", name.c_str(), tally.runs);
  for (const auto& [c, n] : tally.classes) {
    std::printf("  %-40s %d\n", c.c_str(), n);
    total->classes[c] += n;
  }
  total->runs += tally.runs;
  total->silent.insert(total->silent.end(), tally.silent.begin(), tally.silent.end());
}

Tally inject_on_reference_boards(Entry entry) {
  Tally total;
  for (const auto& reference : reference_boards::all()) {
    SCOPED_TRACE(reference.name);
    inject_every_access(reference.name, reference.board, entry, &total);
  }
  return total;
}

void report(const std::string& prefix, const Tally& total) {
  std::printf("%s, all boards: %d faulted runs\n", prefix.c_str(), total.runs);
  ::testing::Test::RecordProperty(prefix + "_faulted_runs", total.runs);
  for (const auto& [c, n] : total.classes) {
    std::printf("  %-40s %d\n", c.c_str(), n);
    std::string key = prefix + "_" + c;
    for (char& ch : key) ch = (ch == ' ' || ch == ',') ? '_' : ch;
    ::testing::Test::RecordProperty(key, n);
  }
}

const std::map<std::string, int> PLAIN_FIGURES = {
    {"read sound", 3180},
    {"read sound, fallback announced", 485},
    {"read unsound, fallback announced", 39},
    {"read unsound, silent", 110},
    {"write sound", 402},
    {"write sound, fallback announced", 59},
    {"write unsound, fallback announced", 2},
    {"write unsound, silent", 214},
};

TEST(FaultInjection, EveryAccessOfTheReferenceBoards) {
  const Tally total = inject_on_reference_boards(htfabric::run_fabric);
  report("fabric_init", total);
  EXPECT_EQ(total.runs, 4491);
  EXPECT_EQ(total.classes, PLAIN_FIGURES);
}

const std::map<std::string, int> CHECKED_FIGURES = {
    {"read sound", 1838},
    {"read sound, fallback announced", 1960},
    {"read unsound, fallback announced", 16},
    {"write sound", 368},
    {"write sound, fallback announced", 93},
    {"write unsound, fallback announced", 216},
};

// The same accesses faulted under fabric_init_checked: no fault, of a read or of a write, leaves
// an unsound fabric unannounced. Dropped writes are found by reading back; a lost read of a
// processor register is read again; a chain device that an all-ones read hid from the walk is
// found still answering at UnitID 0; a slave capability header that gave the wrong upstream link
// is found disagreeing with the link recorded.
TEST(FaultInjection, EveryAccessOfTheReferenceBoardsCheckedEntry) {
  const Tally total = inject_on_reference_boards(htfabric::run_fabric_checked);
  report("fabric_init_checked", total);
  EXPECT_EQ(total.runs, 4491);
  EXPECT_EQ(total.classes, CHECKED_FIGURES);
  for (const auto& [where, address] : total.silent) ADD_FAILURE() << where << ": unsound, silent";
}

}  // namespace
