// fabric_init_checked on the machines of the machine fuzz target's generator (a fixed-seed draw
// and its corpus): odd wiring, link and device faults, hooks answering at random. On a fabric the
// route verifier passes, the checked entry raises the plain entry's events and, after them, only
// differences that are there: a processor register that does not hold the value the run last
// wrote into it.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/htfabric.h"
#include "hw/config_access.h"
#include "run_comparison.h"
#include "sim/route_verifier.h"

namespace {

using engine_test::BoardCase;
using engine_test::EngineRun;

constexpr int RANDOM_MACHINES = 300;
constexpr uint32_t RANDOM_SEED = 0x0F10u;

void finding(const std::string& what) {
  ADD_FAILURE() << "a hook was asked with a value the module must never pass: " << what;
}

// The last write to the register, with the processor that took it.
std::optional<sim::Access> last_write(const sim::Machine& m, uint32_t address) {
  std::optional<sim::Access> found;
  for (const sim::Access& a : m.trace()) {
    if (a.kind == sim::AccessKind::ConfigWrite && a.address == address) found = a;
  }
  return found;
}

TEST(SelfCheckMachines, OnASoundFabricReportsOnlyRegistersThatDidNotKeepTheirWrite) {
  std::vector<BoardCase> cases = engine_test::random_boards(RANDOM_MACHINES, RANDOM_SEED, finding);
  for (BoardCase& c : engine_test::corpus_boards(finding)) cases.push_back(std::move(c));
  int sound = 0;
  int reported = 0;
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.name);
    const EngineRun plain = engine_test::run_host(c, false);
    const EngineRun checked = engine_test::run_host(c, true);
    if (!sim::verify_fabric(*checked.machine).passed) continue;
    ++sound;
    const auto& p = plain.result.events;
    const auto& k = checked.result.events;
    ASSERT_GE(k.size(), p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      ASSERT_EQ(k[i].code, p[i].code) << "event " << i;
      ASSERT_EQ(k[i].record, p[i].record) << "event " << i;
    }
    for (size_t i = p.size(); i < k.size(); ++i) {
      const sim::Event& e = k[i];
      ASSERT_EQ(e.code, static_cast<uint32_t>(EV_CHECK_NODE_REGISTER)) << "event " << i;
      const uint8_t node = e.record[1];
      const uint8_t function = e.record[2];
      const uint16_t reg = static_cast<uint16_t>(e.record[3] & ~3u);
      const unsigned shift = 8 * (e.record[3] & 3u);
      const std::optional<sim::Access> written =
          last_write(*checked.machine,
                     htfabric::config_address(0, htfabric::node_device(node), function, reg));
      ASSERT_TRUE(written.has_value()) << "the run never wrote the register it reports";
      ASSERT_EQ(written->claimed_by.type, sim::Claimant::Type::Processor);
      const uint32_t held = checked.machine->reg(written->claimed_by.position, function, reg);
      EXPECT_EQ(static_cast<uint8_t>(held >> shift), e.record[5])
          << "the event's read byte is the register's";
      EXPECT_NE(held >> shift & 0xFFu, written->value >> shift & 0xFFu)
          << "the register holds its write";
      ++reported;
    }
  }
  std::printf("%zu machines, %d of them sound; %d check events on a sound fabric\n", cases.size(),
              sound, reported);
  EXPECT_GT(sound, 0);
}

}  // namespace
