// Whole simulated runs of fabric_init on the example boards of one, two, four and eight family 10h
// nodes: each iteration puts the machine back to its power-on state and runs the module to the
// end, without the access trace (as a batch of runs would). Counters: runs per second and
// configuration accesses per run.
#include <benchmark/benchmark.h>

#include <string>

#include "cli/board_file.h"
#include "sim/machine.h"

namespace {

void whole_run(benchmark::State& state, const char* example) {
  const auto loaded =
      htfabric::cli::load_board_file(std::string(HTFABRIC_EXAMPLES_DIR) + "/" + example);
  if (!loaded.board) {
    state.SkipWithError("the example board does not load");
    return;
  }
  sim::MachineOptions options;
  options.trace = false;
  sim::Machine machine(loaded.board->board, options);
  uint64_t accesses = 0;
  for (auto _ : state) {
    machine.reset();
    const sim::RunResult result = machine.run();
    if (result.outcome != sim::Outcome::Completed) {
      state.SkipWithError("the run did not complete");
      break;
    }
    accesses = result.config_accesses;
    benchmark::DoNotOptimize(accesses);
  }
  state.counters["runs_per_second"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["config_accesses_per_run"] = benchmark::Counter(double(accesses));
}

BENCHMARK_CAPTURE(whole_run, one_node, "10h-single.json");
BENCHMARK_CAPTURE(whole_run, two_node, "10h-pair.json");
BENCHMARK_CAPTURE(whole_run, four_node, "10h-square.json");
BENCHMARK_CAPTURE(whole_run, eight_node, "10h-ladder-8.json");

}  // namespace
