// A random simulated machine from the fuzz input, run through the whole bring-up, then the
// invariants that must hold whatever the hardware and the platform answered: the run ends without
// a halt (the module halts on any address it must never form: a node beyond 7, a routing-table
// entry beyond 7, a configuration map entry beyond 3, any other register array element past its
// array), at most 64 port pairs, every selected frequency index 0 to 15, and every event record as
// long as its catalogue entry says.
//
// The machine is drawn by random_machine.h.
#include <fuzzer/FuzzedDataProvider.h>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  sim::Board board = random_machine::random_board(in);
  const std::vector<std::vector<uint8_t>> lists = random_machine::chain_lists(in);
  random_machine::Script script(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64)));
  const sim::HookOverrides overrides = random_machine::hooks(in, script, lists, finding);
  const bool verify = in.ConsumeBool();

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
  // The verifier must cope with whatever fabric the run left, sound or not.
  if (verify) (void)sim::verify_fabric(*machine);
  return 0;
}
