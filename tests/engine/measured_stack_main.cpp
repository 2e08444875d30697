// Prints the deepest stack the firmware object used, run by the object engine on every board the
// equivalence test runs (example boards, reference boards, random machines, the machine fuzz
// corpus): the figure in bytes, the number of boards and the board it was measured on.
// scripts/footprint compares it with the static worst case.
#include <cstdio>
#include <cstdlib>

#include "run_comparison.h"

namespace {

constexpr int RANDOM_MACHINES = 300;
constexpr uint32_t RANDOM_SEED = 0x0F10u;

void finding(const std::string& what) {
  std::fprintf(stderr, "htfabric_measured_stack: %s\n", what.c_str());
  std::exit(2);
}

}  // namespace

int main() {
  htfabric::engine::ObjectEngine engine;
  uint32_t deepest = 0;
  std::string where;
  int boards = 0;
  auto measure = [&](const std::vector<engine_test::BoardCase>& cases) {
    for (const auto& c : cases) {
      const engine_test::EngineRun r = engine_test::run_object(c, engine);
      if (r.object.failed()) {
        std::fprintf(stderr, "htfabric_measured_stack: %s: %s\n", c.name.c_str(),
                     r.object.message.c_str());
        std::exit(1);
      }
      ++boards;
      if (r.object.stack_bytes > deepest) {
        deepest = r.object.stack_bytes;
        where = c.name;
      }
    }
  };
  measure(engine_test::example_boards());
  measure(engine_test::reference_boards());
  measure(engine_test::random_boards(RANDOM_MACHINES, RANDOM_SEED, finding));
  measure(engine_test::corpus_boards(finding));
  std::printf("%u %d %s\n", deepest, boards, where.c_str());
  return 0;
}
