// A random simulated machine from the fuzz input, run through the whole bring-up, then the
// invariants that must hold whatever the hardware and the platform answered: the run ends without
// a halt (the module halts on any address it must never form: a node beyond 7, a routing-table
// entry beyond 7, a configuration map entry beyond 3, any other register array element past its
// array), at most 64 port pairs, every selected frequency index 0 to 15, and every event record as
// long as its catalogue entry says.
//
// And the fabric is sound or the run said what it lost: a fabric the route verifier fails must
// come with an error, fault or warning event, unless a platform hook answered with a value of its
// own (bus numbers, a chain list, an override, a limit, a link to leave alone) or the platform
// gave its own topology graphs: what follows from those is the platform's doing. Raw register
// noise, and a family 10h machine without extended register numbers, stand for hardware that
// misbehaves, which the module cannot always tell: such a run that leaves an unsound fabric
// without an event is counted, and the count is printed when the process exits; any other run
// that does so is a finding. HTFABRIC_FUZZ_NOISE=off draws every machine without the misbehaving
// hardware (the same machine an input gives otherwise, less its raw registers and with the
// extended access its family has), so that every run is held to the property.
//
// The machine is drawn by random_machine.h.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/event_catalogue.h"
#include "coherent/topology.h"
#include "fabric_run.h"
#include "hw/bootstrap.h"
#include "hw/config_access.h"
#include "random_machine.h"
#include "sim/family_description.h"
#include "sim/machine.h"
#include "sim/route_verifier.h"

namespace {

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "machine fuzzer: invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08Xh", v);
  return buf;
}

void check_halt(const sim::RunResult& r) {
  if (r.outcome != sim::Outcome::Halted) return;
  const uint32_t a = r.halt_address;
  if (a & htfabric::NO_SUCH_NODE) finding("processor access beyond device 1Fh (" + hex(a) + ")");
  if (a & htfabric::NO_SUCH_ROUTE_ENTRY)
    finding("routing-table write beyond entry 7 (" + hex(a) + ")");
  if (a & htfabric::NO_SUCH_MAP_ENTRY) finding("configuration map index above 3 (" + hex(a) + ")");
  if (a & htfabric::NO_SUCH_ARRAY_ELEMENT) {
    finding("register array element past its array (" + hex(a) + ")");
  }
  finding("halt at " + hex(a));
}

void check_events(const sim::RunResult& r) {
  for (const sim::Event& e : r.events) {
    const htfabric::cli::EventInfo* info = htfabric::cli::find_event(e.code);
    if (info == nullptr) finding("event of unknown code " + hex(e.code));
    const size_t expected = info->fields.size() + 1;
    if (e.record.empty() || e.record[0] != expected || e.record.size() != expected) {
      finding(std::string(info->name) + " record length " +
              std::to_string(e.record.empty() ? 0 : e.record[0]) + ", catalogue length " +
              std::to_string(expected));
    }
    if (e.severity != info->severity) {
      finding(std::string(info->name) + " raised with severity " + std::to_string(e.severity));
    }
  }
}

void check_state(const htfabric::FabricState& state) {
  if (state.link_count > htfabric::MAX_PORT_PAIRS) {
    finding("link_count " + std::to_string(state.link_count));
  }
  for (int i = 0; i < 2 * state.link_count; ++i) {
    if (state.ports[i].sel_freq > 15) {
      finding("port " + std::to_string(i) + " selected frequency index " +
              std::to_string(state.ports[i].sel_freq));
    }
  }
}

// The property's count over the process's runs.
struct Tally {
  uint64_t judged = 0;       // runs held to the property
  uint64_t noisy = 0;        // of those, runs on hardware that misbehaves
  uint64_t unannounced = 0;  // noisy runs that left an unsound fabric without an event
  std::string first;         // the first of those: what the verifier found
};

Tally& tally() {
  static Tally t;
  return t;
}

void print_tally() {
  const Tally& t = tally();
  std::fprintf(stderr,
               "machine fuzzer: %llu runs held to the property, %llu of them on misbehaving "
               "hardware (register noise, no extended access); %llu of those left an unsound "
               "fabric without an event%s%s\n",
               static_cast<unsigned long long>(t.judged), static_cast<unsigned long long>(t.noisy),
               static_cast<unsigned long long>(t.unannounced),
               t.first.empty() ? "" : ", first: ", t.first.c_str());
}

bool noise_wanted() {
  static const bool wanted = [] {
    const char* v = std::getenv("HTFABRIC_FUZZ_NOISE");
    return v == nullptr || std::string(v) != "off";
  }();
  return wanted;
}

std::string failures(const sim::VerifyReport& r) {
  std::string out;
  for (const sim::CheckResult& c : r.checks) {
    for (const std::string& m : c.messages) {
      if (!out.empty()) out += "; ";
      out += c.name + ": " + m;
    }
  }
  return out;
}

// A sound fabric or an event, as the header says.
void check_sound_or_announced(const sim::Machine& machine, const sim::RunResult& result,
                              const random_machine::Script& script, bool noisy) {
  // The verifier must cope with whatever fabric the run left, judged or not.
  const sim::VerifyReport report = sim::verify_fabric(machine);
  const sim::Platform& platform = machine.board().platform;
  // Without the event hook the run's events are not seen; a platform's forced answers and its own
  // graphs are its doing.
  if (!platform.notify_event || script.forced() || platform.topologies) return;
  Tally& t = tally();
  if (t.judged++ == 0) std::atexit(print_tally);
  if (noisy) ++t.noisy;
  if (report.passed) return;
  const bool announced = std::any_of(result.events.begin(), result.events.end(),
                                     [](const sim::Event& e) { return e.severity < SEV_INFO; });
  if (announced) return;
  if (!noisy) finding("an unsound fabric and no event: " + failures(report));
  if (t.unannounced++ == 0) {
    for (const sim::CheckResult& c : report.checks) {
      if (!c.messages.empty()) {
        t.first = c.name + ": " + c.messages.front();
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  sim::Board board = random_machine::random_board(in, noise_wanted());
  const bool noisy = random_machine::misbehaves(board);
  const std::vector<std::vector<uint8_t>> lists = random_machine::chain_lists(in);
  random_machine::Script script(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64)));
  const sim::HookOverrides overrides = random_machine::hooks(in, script, lists, finding);
  // Drawn still, so that the inputs of the corpus keep their machines; every run is verified.
  (void)in.ConsumeBool();

  std::optional<sim::Machine> machine;
  try {
    machine.emplace(std::move(board), sim::MachineOptions{false, std::nullopt});
  } catch (const sim::BoardError& e) {
    finding(std::string("the harness made a board the simulator refuses: ") + e.what());
  }

  htfabric::FabricState state{};
  htfabric::FamilyOps ops{};
  const sim::RunResult result = machine->run(overrides, [&](const PlatformConfig* config) {
    if (!htfabric::is_bootstrap_processor()) return;
    htfabric::run_fabric(config, &state, &ops);
  });
  check_halt(result);
  check_events(result);
  check_state(state);
  for (const std::string& u : machine->unexpected()) finding("unexpected access: " + u);
  check_sound_or_announced(*machine, result, script, noisy);
  return 0;
}
