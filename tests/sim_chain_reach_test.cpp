// The verifier's chains check after whole runs: a chain whose devices a configuration access
// cannot reach fails, naming the chain and why, unless the run announced that loss, the platform
// left the chain alone, or the hardware gives no way to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/htfabric.h"
#include "hw/link_block_registers.h"
#include "hw/node_registers.h"
#include "sim/board_builder.h"
#include "sim/machine.h"
#include "sim/route_verifier.h"

namespace {

using sim::BoardBuilder;
using sim::Device;
using sim::Machine;

Device units(uint8_t n) {
  Device d;
  d.units = n;
  return d;
}

// One family 10h node, its southbridge chain "sb" on link 2 (two devices) and chain "io" on link
// 1 (two devices). The southbridge chain is brought up first and takes map entry 0.
BoardBuilder one_node() {
  BoardBuilder b;
  b.processors(1).chain(0, 2, "sb", {Device{}, Device{}}).chain(0, 1, "io", {Device{}, Device{}});
  b.at(0).southbridge_link = 2;
  return b;
}

// Node 0 with its southbridge chain, node 1 with chain "io" on link 1.
BoardBuilder two_nodes() {
  BoardBuilder b;
  b.processors(2).link(0, 0, 1, 0).chain(0, 2, "sb", {Device{}}).chain(1, 1, "io", {Device{}});
  return b;
}

sim::CheckResult chains_check(const Machine& m) {
  const sim::VerifyReport r = sim::verify_fabric(m);
  return *std::find_if(r.checks.begin(), r.checks.end(),
                       [](const sim::CheckResult& c) { return c.name == "chains"; });
}

TEST(SimChainReach, UnreachedChainsFailUnlessTheRunAnnouncedThem) {
  struct Row {
    const char* name;
    std::function<sim::Board()> board;
    std::function<void(Machine&)> after_run;  // a change of the registers the run left
    std::string message;                      // the one failure expected; "" = the check passes
  };
  const auto nothing = [](Machine&) {};
  const std::vector<Row> rows = {
      {"every chain numbered and walked", [] { return one_node().build(); }, nothing, ""},
      {"a hook's secondary bus above its subordinate bus",
       [] {
         BoardBuilder b = one_node();
         b.platform().assign_bus_numbers = {{0, 1, 9, 5}};
         return b.build();
       },
       nothing,
       "chain io (node 0 link 1): devices 0-1 not reached, and no event announced it: config map "
       "entry 1 covers no bus (secondary 09h above subordinate 05h)"},
      {"a hook's range inside another chain's range",
       [] {
         BoardBuilder b = one_node();
         b.platform().assign_bus_numbers = {{0, 2, 0, 0x3F}, {0, 1, 0x10, 0x1F}};
         return b.build();
       },
       nothing,
       "chain io (node 0 link 1): devices 0-1 not reached, and no event announced it: bus 10h goes "
       "to config map entry 0 (buses 00h-3Fh, node 0 link 2), which overlaps entry 1 (buses "
       "10h-1Fh)"},
      {"no map entry for the chain", [] { return one_node().build(); },
       [](Machine& m) { m.set_reg(0, 1, 0xE4, 0); },
       "chain io (node 0 link 1): devices 0-1 not reached, and no event announced it: no config "
       "map entry sends buses to node 0 link 1"},
      {"the link's secondary bus outside its map entry", [] { return one_node().build(); },
       [](Machine& m) { m.set_reg(0, 0, 0xA0 + 0x14, 0x90u << 8); },  // link 1: secondary 90h
       "chain io (node 0 link 1): devices 0-1 not reached, and no event announced it: the link's "
       "secondary bus 90h is outside buses 40h-7Fh of config map entry 1"},
      {"a manual list that numbers the first device only",
       [] {
         BoardBuilder b = one_node();
         b.platform().manual_chain_list = {{0, 1, {0x00, 0x01, 0xFF, 0x01, 0xFF}}};
         return b.build();
       },
       nothing,
       "chain io (node 0 link 1): device 1 not reached, and no event announced it: left without a "
       "UnitID"},
      {"a manual list that puts a device on a processor's device number of bus 0",
       [] {
         BoardBuilder b = one_node();
         b.platform().manual_chain_list = {{0, 2, {0x00, 0x01, 0x00, 0x18, 0xFF, 0xFF}}};
         return b.build();
       },
       nothing,
       "chain sb (node 0 link 2): device 1 not reached, and no event announced it: device 1 "
       "answers at UnitID 24, a processor node's device number on bus 0"},
      {"a device without a slave capability hides the device behind it, announced",
       [] {
         BoardBuilder b = one_node();
         b.board().chains["io"].devices[0].faults = {"no-slave"};
         return b.build();
       },
       nothing, ""},
      {"a device without a slave capability hides the device behind it",
       [] {
         BoardBuilder b = one_node();
         b.board().chains["io"].devices[0].faults = {"no-slave"};
         b.board().platform.notify_event = false;  // the run's events are not seen
         return b.build();
       },
       nothing,
       "chain io (node 0 link 1): device 1 not reached, and no event announced it: hidden behind "
       "device 0, which has no slave capability and keeps UnitID 0"},
      {"a device without a slave capability at the end of the chain hides nothing",
       [] {
         BoardBuilder b = one_node();
         b.board().chains["io"].devices[1].faults = {"no-slave"};
         b.board().platform.notify_event = false;
         return b.build();
       },
       nothing, ""},
      {"a device whose identifier reads all ones looks like no device",
       [] {
         BoardBuilder b = one_node();
         b.board().chains["io"].devices[0].id = 0xFFFFFFFF;
         return b.build();
       },
       nothing, ""},
      {"UnitIDs exhausted, announced",
       [] {
         BoardBuilder b;
         b.processors(1).chain(0, 2, "sb", {units(8), units(8), units(8)});
         return b.build();
       },
       nothing, ""},
      {"bus maps exhausted, announced",
       [] {
         BoardBuilder b;
         b.processors(2).link(0, 0, 1, 0);
         for (uint8_t l = 1; l < 4; ++l) b.chain(0, l, "a" + std::to_string(l), {Device{}});
         for (uint8_t l = 1; l < 3; ++l) b.chain(1, l, "b" + std::to_string(l), {Device{}});
         b.platform().bus_step = 0x20;
         return b.build();
       },
       nothing, ""},
      {"a chain the platform skips",
       [] {
         BoardBuilder b = one_node();
         b.platform().skip_link = {{{0, 1}}};
         return b.build();
       },
       nothing, ""},
      {"a chain behind a link that is off", [] { return one_node().fault(0, 1, "tx-off").build(); },
       nothing, ""},
      {"a chain behind a link that stays failed",
       [] { return one_node().fault(0, 1, "fail-stuck").build(); }, nothing, ""},
      {"a chain on a processor left out of the fabric without an event",
       [] { return two_nodes().build(); },
       [](Machine& m) { m.set_reg(0, 0, 0x60, 0); },  // node 0 says the fabric is node 0 alone
       "chain io: device 0 not reached, and no event announced it: its processor (position 1) was "
       "left out of the fabric"},
      {"a chain on a processor left out by an announced fallback",
       [] {
         BoardBuilder b = two_nodes();
         b.platform().topologies = std::vector<std::vector<uint8_t>>{};  // no graph matches
         return b.build();
       },
       nothing, ""},
      {"a chain on a processor behind a dead link",
       [] { return two_nodes().fault(0, 0, "fail-stuck").fault(1, 0, "fail-stuck").build(); },
       nothing, ""},
      {"an application processor brings up nothing",
       [] {
         BoardBuilder b = one_node();
         b.board().bootstrap = false;
         return b.build();
       },
       nothing, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m(row.board());
    m.run();
    row.after_run(m);
    const sim::CheckResult c = chains_check(m);
    if (row.message.empty()) {
      for (const std::string& msg : c.messages) ADD_FAILURE() << msg;
      EXPECT_TRUE(c.passed);
    } else {
      EXPECT_FALSE(c.passed);
      EXPECT_EQ(c.messages, std::vector<std::string>{row.message});
    }
  }
}

// The module takes the platform's bus numbers as they come: secondary 9, subordinate 5 goes into
// the link (family 10h keeps the secondary bus there) and the map entry unchanged, no event is
// raised (the platform chose it), and the verifier fails the chain that range leaves without a bus.
TEST(SimChainReach, HookBusNumbersAreUsedAsGivenAndAnInvertedRangeFails) {
  namespace lb = htfabric::link_block;
  namespace nr = htfabric::node_reg;
  BoardBuilder b = one_node();
  b.platform().assign_bus_numbers = {{0, 1, 9, 5}};
  Machine m(b.build());
  m.run();

  const uint32_t buses = m.reg(0, 0, lb::block_place(1).reg + lb::LINK_BUS_NUMBERS);
  EXPECT_EQ(lb::SECONDARY_BUS.get(buses), 9u);
  const uint32_t map = m.reg(0, nr::CONFIG_MAPS.function, nr::CONFIG_MAPS.reg(1));
  EXPECT_EQ(nr::MAP_SECONDARY_BUS.get(map), 9u);
  EXPECT_EQ(nr::MAP_SUBORDINATE_BUS.get(map), 5u);
  for (const sim::Event& e : m.events()) EXPECT_GT(e.severity, SEV_WARNING) << e.code;

  const sim::VerifyReport r = sim::verify_fabric(m);
  EXPECT_FALSE(r.passed);
  const sim::CheckResult c = chains_check(m);
  ASSERT_EQ(c.messages.size(), 1u);
  EXPECT_NE(c.messages[0].find("chain io (node 0 link 1)"), std::string::npos) << c.messages[0];
}

}  // namespace
