/*
 * Builds named boards and runs one of them on either the host build or the firmware object, so
 * that callers can compare two runs. A board case holds no machine, only a factory: each run calls
 * it for fresh inputs, builds a machine from their board and then runs with their overrides.
 * Because the factory gives equal inputs each time, a difference between two runs of a case comes
 * from the engines, not from leftover state.
 */
#include "run_comparison.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>

#include "cli/board_file.h"
#include "engine/machine_run.h"
#include "reference_boards.h"

namespace engine_test {
namespace {

// Inputs of a board whose platform hooks come from the board itself.
std::function<std::unique_ptr<RunInputs>()> fixed(sim::Board board) {
  // The closure keeps its own copy of the board and copies it again on each call, so changes one
  // caller makes to its inputs never reach the next run.
  return [board] {
    auto in = std::make_unique<RunInputs>();
    in->board = board;
    return in;
  };
}

constexpr size_t MIN_RANDOM_BYTES = 16;
constexpr size_t MAX_RANDOM_BYTES = 2048;
constexpr size_t MAX_SCRIPT_BYTES = 64;

}  // namespace

std::vector<BoardCase> example_boards() {
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::directory_iterator(HTFABRIC_EXAMPLES_DIR)) {
    if (e.path().extension() == ".json") paths.push_back(e.path());
  }
  // Directory iteration has no specified order; sorting keeps the case order the same on every
  // host.
  std::sort(paths.begin(), paths.end());
  std::vector<BoardCase> out;
  for (const auto& path : paths) {
    auto loaded = htfabric::cli::load_board_file(path.string());
    if (!loaded.board) throw std::runtime_error(path.string() + " does not load");
    out.push_back({path.filename().string(), fixed(loaded.board->board)});
  }
  return out;
}

std::vector<BoardCase> reference_boards() {
  std::vector<BoardCase> out;
  for (auto& r : reference_boards::all()) out.push_back({r.name, fixed(std::move(r.board))});
  return out;
}

namespace {

// A machine, its lists, script and hooks drawn from `bytes` as the fuzz target draws them.
BoardCase drawn(std::string name, std::vector<uint8_t> bytes, random_machine::Finding report) {
  // The closure owns the bytes because the provider only points into them. A new provider per call
  // starts again from the full buffer, so each run draws the same machine. The order of the draws
  // below decides what each byte means: reordering them turns every seed and corpus file into a
  // different machine.
  return {std::move(name), [bytes = std::move(bytes), report] {
            FuzzedDataProvider data(bytes.data(), bytes.size());
            auto in = std::make_unique<RunInputs>();
            in->board = random_machine::random_board(data);
            in->lists = random_machine::chain_lists(data);
            in->script = std::make_unique<random_machine::Script>(data.ConsumeBytes<uint8_t>(
                data.ConsumeIntegralInRange<size_t>(0, MAX_SCRIPT_BYTES)));
            in->overrides = random_machine::hooks(data, *in->script, in->lists, report);
            return in;
          }};
}

}  // namespace

std::vector<BoardCase> random_boards(int count, uint32_t seed, random_machine::Finding report) {
  std::mt19937 random(seed);
  std::vector<BoardCase> out;
  for (int i = 0; i < count; ++i) {
    // The remainder is at most 2031, so lengths run from 16 to 2047 and the upper bound itself is
    // not reached. One generator feeds all machines in turn, so raising the count only appends
    // cases, while an extra draw here changes those that follow.
    std::vector<uint8_t> bytes(MIN_RANDOM_BYTES + random() % (MAX_RANDOM_BYTES - MIN_RANDOM_BYTES));
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    out.push_back(drawn("random machine " + std::to_string(i), std::move(bytes), report));
  }
  return out;
}

std::vector<BoardCase> corpus_boards(random_machine::Finding report) {
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::directory_iterator(HTFABRIC_MACHINE_CORPUS_DIR)) {
    paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<BoardCase> out;
  for (const auto& path : paths) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    out.push_back(drawn("corpus " + path.filename().string(), std::move(bytes), report));
  }
  return out;
}

EngineRun run_host(const BoardCase& c, bool checked) {
  EngineRun r;
  r.inputs = c.inputs();
  r.machine = std::make_unique<sim::Machine>(r.inputs->board);
  r.result = checked
                 ? r.machine->run(r.inputs->overrides,
                                  [](const PlatformConfig* config) { fabric_init_checked(config); })
                 : r.machine->run(r.inputs->overrides);
  return r;
}

// An engine failure is not thrown but left in the object result, which the caller has to check.
EngineRun run_object(const BoardCase& c, htfabric::engine::ObjectEngine& engine, bool checked) {
  EngineRun r;
  r.inputs = c.inputs();
  r.machine = std::make_unique<sim::Machine>(r.inputs->board);
  if (!checked) {
    r.result = htfabric::engine::run_on_machine(*r.machine, engine, r.inputs->overrides, &r.object);
    return r;
  }
  // The checked entry is looked up by name in the image, and its absence throws, so a checked run
  // cannot silently fall back to the plain entry.
  const std::optional<uint32_t> entry = engine.image().symbol("fabric_init_checked");
  if (!entry) throw std::runtime_error("the firmware object has no fabric_init_checked");
  r.result = htfabric::engine::run_entry_on_machine(*r.machine, engine, *entry, r.inputs->overrides,
                                                    &r.object);
  return r;
}

}  // namespace engine_test
