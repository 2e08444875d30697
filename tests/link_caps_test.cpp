// Capability gathering on a simulated machine: where each end's widths and frequencies come from,
// the family limits on processor ends, and the platform's say on device ends.
#include <gtest/gtest.h>

#include <vector>

#include "family/operations.h"
#include "link_fabric_fixture.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using namespace link_test;
using sim::BoardBuilder;
using sim::Family;
using sim::Machine;

constexpr uint32_t BUS10 = 0x10;

// Buses 10h to 1Fh to node 0 link 2 (map entry 0), and link 2's secondary bus 10h (F0:D4h).
void map_chain_on_link2(Machine& m) {
  m.set_reg(0, 1, 0xE0, 0x1F100203);
  m.set_reg(0, 0, 0xD4, BUS10 << 8);
}

uint32_t slave_capability(Machine& m, uint8_t unit_id) {
  return htfabric::config_address(
      BUS10, unit_id, 0, static_cast<uint16_t>(m.device_capability_offset("sb", 0, "slave")));
}

TEST(GatherLinkData, ProcessorEndsReadTheirBlockAndTheFamilyLimit) {
  struct Row {
    const char* name;
    Family family;
    uint8_t link;
    uint8_t width_in, width_out;
    uint16_t caps;
    uint32_t clock_control;  // F3:D4h of family 10h
    uint16_t freq_caps;
    uint32_t address;
  };
  const std::vector<Row> rows = {
      {"family 0Fh keeps indices 0 to 6", Family::F0Fh, 1, 8, 16, 0xFFFF, 0, 0x007F, 0xC00A0},
      // Clock figure 14: r = 2 * 14 + 8 = 36, every defined index; bit 15 still goes.
      {"family 10h never offers bit 15", Family::F10h, 0, 16, 8, 0xFFFF, 14, 0x7FFF, 0xC0080},
      // Clock figure 2: r = 12, indices 0 to 7.
      {"family 10h clock limit", Family::F10h, 2, 16, 16, 0xFFFF, 2, 0x00FF, 0xC00C0},
      {"family 10h second sublink", Family::F10h, 5, 4, 2, 0x03FF, 14, 0x03FF, 0xC40A0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoardBuilder b(row.family);
    b.processors(1);
    b.end(0, row.link).width_in = row.width_in;
    b.end(0, row.link).width_out = row.width_out;
    b.end(0, row.link).freq_caps = row.caps;
    if (row.family == Family::F10h) b.reg(0, 3, 0xD4, row.clock_control);
    Machine m(b.build());
    const htfabric::FamilyOps& ops =
        row.family == Family::F10h ? htfabric::family_10h_template : htfabric::family_0fh_template;
    Fabric f;
    f.state->ops = &ops;
    PortRecord end{};  // address and figures left for the gathering to fill
    end.kind = htfabric::PORT_PROCESSOR;
    end.link = row.link;
    f.add(end, end);

    m.call([&] { ops.gather_link_data(f.state.get(), &ops); });

    for (const PortRecord* e : {&f.a(0), &f.b(0)}) {
      EXPECT_EQ(e->address, row.address);
      EXPECT_EQ(e->max_width_in, row.width_in);
      EXPECT_EQ(e->max_width_out, row.width_out);
      EXPECT_EQ(e->freq_caps, row.freq_caps);
    }
  }
}

class GatherDeviceEnds : public ::testing::Test {
 protected:
  GatherDeviceEnds() : m(board()) {
    map_chain_on_link2(m);
    // Device 0 answers at UnitID 1, so that device 1 answers at 0.
    const uint16_t slave = static_cast<uint16_t>(m.device_capability_offset("sb", 0, "slave"));
    m.set_device_reg("sb", 0, slave, m.device_reg("sb", 0, slave) | (1u << 16));
    f.state->ops = &htfabric::family_10h_template;
    f.config = *m.platform_config();
    device0 = slave_capability(m, 1);
    // Pair 0: node 0 link 2 to device 0's link 0; pair 1: device 0's link 1 to device 1's link 0.
    PortRecord d0_up = device_end(0, 2, 0, 0), d0_down = device_end(0, 2, 0, 1);
    PortRecord d1_up = device_end(0, 2, 1, 0);
    d0_up.address = d0_down.address = device0;
    d1_up.address = slave_capability(m, 0);
    f.add(processor_end(0, 2), d0_up);
    f.add(d0_down, d1_up);
  }
  static sim::Board board() {
    sim::Device d0;
    d0.id = 0x11112222;
    d0.links[0] = {8, 16, 0x8075};
    d0.links[1] = {4, 2, 0x0015};
    return BoardBuilder().processors(1).chain(0, 2, "sb", {d0, sim::Device{}}).build();
  }
  void gather() {
    m.call([&] { htfabric::gather_link_data(f.state.get(), &htfabric::family_10h_template); });
  }
  void TearDown() override { DeviceCapsHook::hook = nullptr; }

  struct DeviceCapsHook {
    static inline std::function<void(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint32_t,
                                     uint8_t, uint8_t*, uint8_t*, uint16_t*)>
        hook;
    static void call(uint8_t n, uint8_t l, uint8_t d, uint8_t hi, uint8_t bus, uint8_t dev,
                     uint32_t id, uint8_t dl, uint8_t* in, uint8_t* out, uint16_t* caps) {
      hook(n, l, d, hi, bus, dev, id, dl, in, out, caps);
    }
  };

  Machine m;
  Fabric f;
  uint32_t device0 = 0;
};

TEST_F(GatherDeviceEnds, EachDeviceLinkHasItsOwnRegisters) {
  f.config.override_device_caps = nullptr;
  gather();

  const PortRecord& up = f.b(0);  // link 0: capability +04h and +0Ch
  EXPECT_EQ(up.max_width_in, 8);
  EXPECT_EQ(up.max_width_out, 16);
  EXPECT_EQ(up.freq_caps, 0x8075);  // bit 15 stays on a device end
  const PortRecord& down = f.a(1);  // link 1: capability +08h and +10h
  EXPECT_EQ(down.max_width_in, 4);
  EXPECT_EQ(down.max_width_out, 2);
  EXPECT_EQ(down.freq_caps, 0x0015);
  EXPECT_EQ(down.address, device0);  // a device end's address stays the capability header
  EXPECT_EQ(f.b(1).freq_caps, 0x007F);

  ASSERT_FALSE(m.trace().empty());
  for (const sim::Access& a : m.trace()) {
    if (a.kind != sim::AccessKind::ConfigRead) continue;
    EXPECT_NE(a.address & 0xFFF, 0u)
        << "identification read without the hook: " << std::hex << a.address;
  }
}

TEST_F(GatherDeviceEnds, OverrideDeviceCapsSeesEachDeviceEndAfterItsFigures) {
  std::vector<std::vector<uint32_t>> asked;
  DeviceCapsHook::hook = [&](uint8_t n, uint8_t l, uint8_t d, uint8_t hi, uint8_t bus, uint8_t dev,
                             uint32_t id, uint8_t dl, uint8_t* in, uint8_t* out, uint16_t* caps) {
    asked.push_back({n, l, d, hi, bus, dev, id, dl, *in, *out, *caps});
    if (dl == 1) {
      *in = 2;
      *caps = 0x0003;
    }
  };
  f.config.override_device_caps = DeviceCapsHook::call;
  gather();

  const std::vector<std::vector<uint32_t>> expected = {
      {0, 2, 0, 0, 0x10, 1, 0x11112222, 0, 8, 16, 0x8075},
      {0, 2, 0, 0, 0x10, 1, 0x11112222, 1, 4, 2, 0x0015},
      {0, 2, 1, 0, 0x10, 0, 0x00011234, 0, 16, 16, 0x007F},
  };
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(f.a(1).max_width_in, 2);
  EXPECT_EQ(f.a(1).max_width_out, 2);
  EXPECT_EQ(f.a(1).freq_caps, 0x0003);
}

TEST(FreqCapMask10h, SlowestClockFigureOfTheFabric) {
  struct Reg {
    int position;
    uint8_t function;
    uint16_t offset;
    uint32_t value;
  };
  struct Row {
    const char* name;
    std::vector<Reg> regs;
    uint16_t mask;
  };
  constexpr uint32_t HALVING = 1u << 16;
  const std::vector<Row> rows = {
      // v = 12 and 10: m = 10, r = 2 * 10 + 8 = 28.
      {"two nodes, no halving", {{0, 3, 0xD4, 12}, {1, 3, 0xD4, 10}}, 0x7FFF},
      // v = 12 and 10 >> 1 = 5: m = 5, node 1 halves, r = 5 + 4 = 9: bits 0 to 5.
      {"halving on node 1", {{0, 3, 0xD4, 12}, {1, 3, 0xD4, 10}, {1, 4, 0x1E8, HALVING}}, 0x003F},
      // v = 6 and 10: m = 6, but node 1 does not halve: r = 20, bits 0 to 11.
      {"halving on node 0 only",
       {{0, 3, 0xD4, 12}, {1, 3, 0xD4, 10}, {0, 4, 0x1F0, HALVING}},
       0x0FFF},
      // F3:1FCh: 5 + 2 = 7, m = 7, r = 22: bits 0 to 12.
      {"clock source register", {{0, 3, 0x1FC, 1 | 5 << 2 | 2 << 14}, {1, 3, 0xD4, 10}}, 0x1FFF},
      // F3:A0h bit 8 leaves the 2 out: m = 5, r = 18: bits 0 to 10.
      {"extra part ignored",
       {{0, 3, 0x1FC, 1 | 5 << 2 | 2 << 14}, {0, 3, 0xA0, 1 << 8}, {1, 3, 0xD4, 10}},
       0x07FF},
      // Node 1's 1FCh figure 6 is not halved; its flag picks r = m + 4 = 10: bits 0 to 6.
      {"halving leaves a clock source figure alone",
       {{0, 3, 0xD4, 12}, {1, 3, 0x1FC, 1 | 6 << 2}, {1, 4, 0x1E0, HALVING}},
       0x007F},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoardBuilder b;
    b.processors(2).link(0, 0, 1, 0);
    b.reg(0, 0, 0x60, 1 << 4);  // two nodes
    for (const Reg& r : row.regs) b.reg(r.position, r.function, r.offset, r.value);
    Machine m(b.build());
    uint16_t mask = 0;
    m.call([&] { mask = htfabric::freq_cap_mask_10h(0, &htfabric::family_10h_template); });
    EXPECT_EQ(mask, row.mask);
  }
}

TEST(FreqCapMask10h, OnlyTheNodesOfTheFabricCount) {
  // One node (F0:60h bits 6:4 = 0): node 1's figure 1 would allow index 0 to 6 only.
  Machine m(
      BoardBuilder().processors(2).link(0, 0, 1, 0).reg(0, 3, 0xD4, 9).reg(1, 3, 0xD4, 1).build());
  uint16_t mask = 0;
  m.call([&] { mask = htfabric::freq_cap_mask_10h(0, &htfabric::family_10h_template); });
  EXPECT_EQ(mask, 0x7FFF);  // r = 2 * 9 + 8 = 26
}

}  // namespace
