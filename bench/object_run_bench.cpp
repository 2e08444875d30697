// Whole runs of the firmware object by the object engine (htfabric_fw.o emulated instruction by
// instruction against the simulated machine): the eight-node ladder example and the four
// reference boards. Each iteration puts the machine back to power-on and runs fabric_init of the
// object to its end, without the access trace; the engine (one emulated processor) is kept from
// run to run, as the tool keeps it. Counters: runs per second, instructions per run, stack bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "cli/board_file.h"
#include "engine/machine_run.h"
#include "reference_boards.h"
#include "sim/machine.h"

namespace {

void object_run(benchmark::State& state, const sim::Board& board) {
  sim::MachineOptions options;
  options.trace = false;
  sim::Machine machine(board, options);
  htfabric::engine::ObjectEngine engine;
  htfabric::engine::ObjectRun run;
  for (auto _ : state) {
    machine.reset();
    const sim::RunResult result = htfabric::engine::run_on_machine(machine, engine, {}, &run);
    if (result.outcome != sim::Outcome::Completed || run.failed()) {
      state.SkipWithError("the run did not complete");
      break;
    }
    benchmark::DoNotOptimize(run.instructions);
  }
  state.counters["runs_per_second"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["instructions_per_run"] = benchmark::Counter(double(run.instructions));
  state.counters["stack_bytes"] = benchmark::Counter(double(run.stack_bytes));
}

void example(benchmark::State& state, const char* file) {
  const auto loaded =
      htfabric::cli::load_board_file(std::string(HTFABRIC_EXAMPLES_DIR) + "/" + file);
  if (!loaded.board) {
    state.SkipWithError("the example board does not load");
    return;
  }
  object_run(state, loaded.board->board);
}

void reference(benchmark::State& state, int index) {
  object_run(state, reference_boards::all()[static_cast<size_t>(index)].board);
}

BENCHMARK_CAPTURE(example, ladder_8_example, "10h-ladder-8.json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reference, one_node, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reference, two_nodes, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reference, four_node_square, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reference, eight_node_ladder, 3)->Unit(benchmark::kMillisecond);

}  // namespace
