// The route verifier on a hand-programmed three-node triangle: a sound fabric passes, and each
// kind of mistake is named.
#include <gtest/gtest.h>

#include <algorithm>

#include "hw/config_access.h"
#include "sim/board_builder.h"
#include "sim/machine.h"
#include "sim/route_verifier.h"

namespace {

using sim::BoardBuilder;
using sim::Machine;

// Family 10h entry: request bits 8:0, response 17:9, broadcast 26:18; bit 0 of each field is the
// node itself, bit l + 1 link l. A link of -1 stands for the node itself.
uint32_t entry(int link, uint32_t broadcast_links = 0) {
  const uint32_t route = link < 0 ? 1u : 1u << (link + 1);
  return route | (route << 9) | ((1u | (broadcast_links << 1)) << 18);
}

// Positions 0, 1, 2 are nodes 0, 1, 2: 0.L0 - 1.L0, 0.L1 - 2.L0, 1.L1 - 2.L1.
struct Triangle {
  Machine m{
      BoardBuilder().processors(3).link(0, 0, 1, 0).link(0, 1, 2, 0).link(1, 1, 2, 1).build()};
  // link[x][d]: the link node x takes toward node d.
  const int link[3][3] = {{-1, 0, 1}, {0, -1, 1}, {0, 1, -1}};

  Triangle() {
    for (int x = 0; x < 3; ++x) {
      for (int d = 0; d < 3; ++d) {
        // Node d's own broadcasts leave it on both links; others only accept them.
        m.set_reg(x, 0, static_cast<uint16_t>(0x40 + 4 * d), entry(link[x][d], x == d ? 3u : 0u));
      }
      m.set_reg(x, 0, 0x60, 0x20u | static_cast<uint32_t>(x));  // three nodes, node number x
      m.set_reg(x, 0, 0x6C, 0);
    }
  }
};

sim::CheckResult check(const sim::VerifyReport& r, const std::string& name) {
  return *std::find_if(r.checks.begin(), r.checks.end(),
                       [&](const sim::CheckResult& c) { return c.name == name; });
}

bool mentions(const sim::CheckResult& c, const std::string& text) {
  return std::any_of(c.messages.begin(), c.messages.end(),
                     [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

TEST(SimVerifier, SoundTrianglePasses) {
  Triangle t;
  const sim::VerifyReport r = sim::verify_fabric(t.m);
  for (const auto& c : r.checks) {
    for (const auto& msg : c.messages) ADD_FAILURE() << c.name << ": " << msg;
  }
  EXPECT_TRUE(r.passed);
  EXPECT_EQ(r.checks.size(), 6u);
}

TEST(SimVerifier, WrongRequestRouteIsNamed) {
  Triangle t;
  t.m.set_reg(1, 0, 0x48, entry(1) & ~0x1FFu);  // node 1 entry 2: no request bit
  const sim::VerifyReport r = sim::verify_fabric(t.m);
  EXPECT_FALSE(r.passed);
  EXPECT_FALSE(check(r, "requests").passed);
  EXPECT_TRUE(
      mentions(check(r, "requests"), "request from node 1 to node 2: node 1 entry 2 has 0"));
  EXPECT_TRUE(check(r, "responses").passed);

  Triangle u;
  u.m.set_reg(1, 0, 0x48, entry(-1));  // node 1 keeps requests for node 2 itself
  EXPECT_TRUE(mentions(check(sim::verify_fabric(u.m), "requests"),
                       "request from node 1 to node 2: taken by node 1 instead"));
}

TEST(SimVerifier, BroadcastDeliveredTwiceIsNamed) {
  Triangle t;
  t.m.set_reg(1, 0, 0x40, entry(0, 2u));  // node 1 also forwards node 0's broadcasts over link 1
  const sim::VerifyReport r = sim::verify_fabric(t.m);
  EXPECT_FALSE(check(r, "broadcasts").passed);
  EXPECT_TRUE(mentions(check(r, "broadcasts"), "broadcast from node 0: reaches node 2 2 times"));
}

TEST(SimVerifier, ConfigMapsMustAgreeAndNotOverlap) {
  Triangle t;
  for (int x = 0; x < 3; ++x) {
    t.m.set_reg(x, 1, 0xE0, 0x3F000203);
    t.m.set_reg(x, 1, 0xE4, 0x7F200013);  // buses 20h-7Fh overlap 00h-3Fh
  }
  t.m.set_reg(2, 1, 0xE8, 0xBF800103);
  const sim::VerifyReport r = sim::verify_fabric(t.m);
  const sim::CheckResult c = check(r, "config-maps");
  EXPECT_TRUE(mentions(c, "node 2 config map entry 2 is BF800103h, node 0 holds 00000000h"));
  EXPECT_TRUE(mentions(c, "config map entries 0 and 1 overlap (buses 00h-3Fh and 20h-7Fh)"));
}

TEST(SimVerifier, LinkEndsMustAgreeOnceProgrammed) {
  Triangle t;
  EXPECT_TRUE(check(sim::verify_fabric(t.m), "links").passed);
  const uint32_t freq = 5u << 8;
  t.m.call([&] { htfabric::config_write(0xC0088, &freq); });  // node 0 link 0 only
  const sim::VerifyReport r = sim::verify_fabric(t.m);
  const sim::CheckResult c = check(r, "links");
  EXPECT_TRUE(mentions(c, "node 0 link 0 - node 1 link 0: frequency 5 at node 0 link 0"));
}

TEST(SimVerifier, OverlappingUnitIdsAreNamed) {
  sim::Device wide;
  wide.units = 3;
  Machine m(BoardBuilder().processors(1).chain(0, 2, "sb", {wide, sim::Device{}}).build());
  m.set_device_reg("sb", 0, 0x40, m.device_reg("sb", 0, 0x40) | (1u << 16));  // UnitIDs 1-3
  m.set_device_reg("sb", 1, 0x40, m.device_reg("sb", 1, 0x40) | (3u << 16));
  EXPECT_TRUE(mentions(check(sim::verify_fabric(m), "chains"),
                       "chain sb: devices 0 (UnitIDs 1-3) and 1 (UnitIDs 3-3) overlap"));
}

TEST(SimFaultInjection, OneAccessByIndex) {
  struct Row {
    const char* name;
    sim::AccessFault fault;
    uint32_t read;
    uint32_t after_write;
  };
  const std::vector<Row> rows = {
      {"read 0 reads all ones", {sim::AccessFault::Kind::ReadAllOnes, 0}, 0xFFFFFFFF, 7},
      {"write 1 is dropped", {sim::AccessFault::Kind::DropWrite, 1}, 0, 0},
      {"kind must match the access", {sim::AccessFault::Kind::DropWrite, 0}, 0, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::MachineOptions o;
    o.fault = row.fault;
    Machine m(BoardBuilder().processors(1).build(), o);
    uint32_t v = 1;
    const uint32_t seven = 7;
    m.call([&] {
      htfabric::config_read(0xC0060, &v);       // access 0
      htfabric::config_write(0xC0060, &seven);  // access 1
    });
    EXPECT_EQ(v, row.read);
    EXPECT_EQ(m.reg(0, 0, 0x60), row.after_write);
    EXPECT_EQ(m.config_access_count(), 2u);
  }
}

// The board's own list: several faults at once, in any order, together with the options' one;
// each strikes its access on every run, and the trace marks the struck ones.
TEST(SimFaultInjection, TheBoardsFaultsStrikeTheirAccessesOnEveryRun) {
  sim::Board board = BoardBuilder().processors(1).build();
  board.access_faults = {{sim::AccessFault::Kind::DropWrite, 3},
                         {sim::AccessFault::Kind::ReadAllOnes, 0},
                         {sim::AccessFault::Kind::ReadAllOnes, 1}};  // a write: left alone
  sim::MachineOptions o;
  o.fault = sim::AccessFault{sim::AccessFault::Kind::ReadAllOnes, 2};
  Machine m(board, o);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    m.set_reg(0, 1, 0xE0, 0);
    m.set_reg(0, 1, 0xE4, 0);
    uint32_t read0 = 1, read2 = 1, read4 = 1;
    const uint32_t seven = 7, nine = 9;
    m.call([&] {
      htfabric::config_read(0xC10E0, &read0);   // access 0: all ones
      htfabric::config_write(0xC10E0, &seven);  // access 1: takes
      htfabric::config_read(0xC10E0, &read2);   // access 2: all ones (the options' fault)
      htfabric::config_write(0xC10E4, &nine);   // access 3: dropped
      htfabric::config_read(0xC10E0, &read4);   // access 4: as it is
    });
    EXPECT_EQ(read0, 0xFFFFFFFFu);
    EXPECT_EQ(read2, 0xFFFFFFFFu);
    EXPECT_EQ(read4, 7u);
    EXPECT_EQ(m.reg(0, 1, 0xE0), 7u);
    EXPECT_EQ(m.reg(0, 1, 0xE4), 0u);
    std::vector<bool> faulted;
    for (const sim::Access& a : m.trace()) {
      if (a.kind == sim::AccessKind::ConfigRead || a.kind == sim::AccessKind::ConfigWrite) {
        faulted.push_back(a.faulted);
      }
    }
    EXPECT_EQ(faulted, (std::vector<bool>{true, false, true, true, false}));
  }
}

}  // namespace
