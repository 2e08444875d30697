// Whole simulated runs of fabric_init on the reference boards: each iteration puts the machine
// back to its power-on state and runs the module to the end, without the access trace (as a batch
// of runs would). Counters: runs per second and configuration accesses per run.
#include <benchmark/benchmark.h>

#include "reference_boards.h"
#include "sim/machine.h"

namespace {

void whole_run(benchmark::State& state, sim::Board (*board)()) {
  sim::MachineOptions options;
  options.trace = false;
  sim::Machine machine(board(), options);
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

BENCHMARK_CAPTURE(whole_run, one_node, reference_boards::one_node);
BENCHMARK_CAPTURE(whole_run, two_node, reference_boards::two_node);
BENCHMARK_CAPTURE(whole_run, four_node, reference_boards::four_node);
BENCHMARK_CAPTURE(whole_run, eight_node, reference_boards::eight_node);

}  // namespace
