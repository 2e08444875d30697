// Whole runs of fabric_init on simulated boards: the final hardware state of every phase and the
// exact sequence of events. Board positions are chosen so that discovery numbers position p as
// node p; expected values follow from the rules as each comment says.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/htfabric.h"
#include "sim/board_builder.h"
#include "sim/machine.h"
#include "sim/route_verifier.h"
#include "verified_fabric.h"

namespace {

struct Ev {
  uint32_t severity;
  uint32_t code;
  std::vector<uint8_t> record;  // length byte included
  bool operator==(const Ev&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ev& e) {
  os << "severity " << e.severity << " code " << std::hex << e.code << "h record";
  for (uint8_t b : e.record) os << " " << int{b};
  return os << std::dec;
}

std::vector<Ev> events_of(const sim::RunResult& r) {
  std::vector<Ev> out;
  for (const sim::Event& e : r.events) out.push_back(Ev{e.severity, e.code, e.record});
  return out;
}

Ev discovered(uint8_t node, uint8_t link, uint8_t new_node) {
  return Ev{SEV_INFO, EV_NODE_DISCOVERED, {4, node, link, new_node}};
}
Ev chain_depth(uint8_t node, uint8_t link, uint8_t last_depth) {
  return Ev{SEV_INFO, EV_CHAIN_DEPTH, {4, node, link, last_depth}};
}

uint32_t field(uint32_t value, int high, int low) {
  const uint32_t width = static_cast<uint32_t>(high - low + 1);
  return (value >> low) & (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1);
}

uint16_t offset(int base, int index, int stride) {
  return static_cast<uint16_t>(base + index * stride);
}

// F0:60h node number, node count - 1 and core count - 1; F0:68h bit 15 set by completion.
void expect_node(const sim::Machine& m, int position, uint8_t node, int nodes, int cores) {
  SCOPED_TRACE("position " + std::to_string(position));
  EXPECT_EQ(m.node_number(position), node);
  EXPECT_EQ(field(m.reg(position, 0, 0x60), 6, 4), static_cast<uint32_t>(nodes - 1));
  EXPECT_EQ(field(m.reg(position, 0, 0x60), 20, 16), static_cast<uint32_t>(cores - 1));
  EXPECT_EQ(field(m.reg(position, 0, 0x68), 15, 15), 1u);
}

void expect_maps(const sim::Machine& m, const std::array<uint32_t, 4>& entries) {
  for (int p = 0; p < m.processor_count(); ++p) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(m.reg(p, 1, offset(0xE0, i, 4)), entries[i]) << "position " << p << " entry " << i;
    }
  }
}

// A processor end: width byte in +04h bits 31:24, frequency in +08h bits 11:8, and the Gen3 flag
// in F0:(130h + 4*l) bit 0 and F0:(170h + 4*l) bit 3.
void expect_processor_end(const sim::Machine& m, int position, int link, uint32_t width_byte,
                          uint32_t freq) {
  SCOPED_TRACE("position " + std::to_string(position) + " link " + std::to_string(link));
  const uint8_t function = link < 4 ? 0 : 4;
  const int block = 0x80 + 0x20 * (link & 3);
  EXPECT_EQ(field(m.reg(position, function, offset(block, 1, 4)), 31, 24), width_byte);
  EXPECT_EQ(field(m.reg(position, function, offset(block, 2, 4)), 11, 8), freq);
  const uint32_t gen3 = freq > 6 ? 1 : 0;
  EXPECT_EQ(field(m.reg(position, 0, offset(0x130, link, 4)), 0, 0), gen3);
  EXPECT_EQ(field(m.reg(position, 0, offset(0x170, link, 4)), 3, 3), gen3);
}

// A device end: its link's control (+04h, +08h) and frequency (+0Ch, +10h) registers of the
// slave capability.
void expect_device_end(const sim::Machine& m, const std::string& chain, int device, int link,
                       uint32_t width_byte, uint32_t freq) {
  SCOPED_TRACE(chain + " device " + std::to_string(device) + " link " + std::to_string(link));
  const int cap = m.device_capability_offset(chain, device, "slave");
  ASSERT_GE(cap, 0x40);
  EXPECT_EQ(field(m.device_reg(chain, device, offset(cap + 4, link, 4)), 31, 24), width_byte);
  EXPECT_EQ(field(m.device_reg(chain, device, offset(cap + 0xC, link, 4)), 11, 8), freq);
}

void expect_routes(const sim::Machine& m, int position, const std::array<uint32_t, 8>& entries) {
  for (int d = 0; d < 8; ++d) {
    EXPECT_EQ(m.reg(position, 0, offset(0x40, d, 4)), entries[d])
        << "position " << position << " entry " << d;
  }
}

sim::Device with_units(uint8_t units) {
  sim::Device d;
  d.units = units;
  return d;
}

constexpr uint32_t WIDTH_16_16 = 0x11;  // width code 1 (16 bits) in both nibbles

// The Overview's typical run: two family 10h nodes joined by links 0 and 1, the southbridge chain
// behind node 0 link 2 with two devices of 3 and 1 units, two cores per node.
TEST(EndToEnd, TwoNodeFamily10hTypicalRun) {
  sim::Machine m(sim::BoardBuilder(sim::Family::F10h)
                     .processors(2)
                     .link(0, 0, 1, 0)
                     .link(0, 1, 1, 1)
                     .chain(0, 2, "sb", {with_units(3), with_units(1)})
                     .build());
  const sim::RunResult r = m.run();
  ASSERT_EQ(r.outcome, sim::Outcome::Completed);

  // Node 1 is found over node 0's link 0; link 1 reaches it again (token 1: no event). The chain
  // ends after its second device (depth 1).
  EXPECT_EQ(events_of(r), (std::vector<Ev>{discovered(0, 0, 1), chain_depth(0, 2, 1)}));
  EXPECT_TRUE(m.unexpected().empty());
  expect_verified(m);

  // Two nodes of two cores: node count - 1 = 1, core count - 1 = 3.
  expect_node(m, 0, 0, 2, 4);
  expect_node(m, 1, 1, 2, 4);

  // Graph 1 through the first recorded pair, link 0 on both sides. Family 10h fields: request
  // 8:0, response 17:9, broadcast 26:18, each with the node itself in its lowest bit. Own entry:
  // 201h | own broadcast bit 40000h | link 0 broadcast 80000h = C0201h; the other node: link 0 in
  // both routes (402h) and the own broadcast bit; entry 2 (the last probe identifier) and the
  // entries beyond the fabric hold the node itself, 40201h.
  expect_routes(m, 0,
                {0x000C0201, 0x00040402, 0x00040201, 0x00040201, 0x00040201, 0x00040201, 0x00040201,
                 0x00040201});
  expect_routes(m, 1,
                {0x00040402, 0x000C0201, 0x00040201, 0x00040201, 0x00040201, 0x00040201, 0x00040201,
                 0x00040201});

  // Buses 0 to 3Fh for node 0 link 2: 3F000203h on both nodes.
  expect_maps(m, {0x3F000203, 0, 0, 0});
  // UnitIDs from 1: the first device takes 1 to 3, the second 4.
  EXPECT_EQ(m.device_unit_id("sb", 0), 1);
  EXPECT_EQ(m.device_unit_id("sb", 1), 4);

  // Coherent links: 16 bits both ways; clock figure 14 gives r = 2*14 + 8 = 36 and the mask
  // 7FFFh, so index 14 (Gen3). Chain links: devices offer 7Fh, so index 6.
  for (int p = 0; p < 2; ++p) {
    expect_processor_end(m, p, 0, WIDTH_16_16, 14);
    expect_processor_end(m, p, 1, WIDTH_16_16, 14);
  }
  expect_processor_end(m, 0, 2, WIDTH_16_16, 6);
  expect_device_end(m, "sb", 0, 0, WIDTH_16_16, 6);
  expect_device_end(m, "sb", 0, 1, WIDTH_16_16, 6);
  expect_device_end(m, "sb", 1, 0, WIDTH_16_16, 6);

  // Traffic over links 0 and 1 on both sides: mask 03h in bits 23:16, 0107h on node 0 and
  // 0007h on node 1.
  EXPECT_EQ(m.reg(0, 0, 0x164), 0x00030107u);
  EXPECT_EQ(m.reg(1, 0, 0x164), 0x00030007u);
  // No link runs ganged, so no buffer register is written.
  for (int p = 0; p < 2; ++p) {
    for (int l = 0; l < 4; ++l) {
      EXPECT_FALSE(m.was_written(p, 3, offset(0x148, l, 4))) << "position " << p << " link " << l;
    }
  }
}

// Four family 0Fh nodes in a square (0-1, 0-2, 1-3, 2-3), the southbridge chain of one device
// behind node 0 link 2 and a chain of two devices behind node 3 link 2.
TEST(EndToEnd, FourNodeFamily0FhSquare) {
  sim::Machine m(sim::BoardBuilder(sim::Family::F0Fh)
                     .processors(4)
                     .link(0, 0, 1, 0)
                     .link(0, 1, 2, 0)
                     .link(1, 1, 3, 0)
                     .link(2, 1, 3, 1)
                     .chain(0, 2, "sb", {sim::Device{}})
                     .chain(3, 2, "io", {sim::Device{}, sim::Device{}})
                     .build());
  const sim::RunResult r = m.run();
  ASSERT_EQ(r.outcome, sim::Outcome::Completed);

  // Node 0's links 0 and 1 find nodes 1 and 2; node 1's link 1 finds node 3; node 2's link 1
  // reads token 3. Then the southbridge chain (last depth 0) and node 3's chain (depth 1).
  EXPECT_EQ(events_of(r),
            (std::vector<Ev>{discovered(0, 0, 1), discovered(0, 1, 2), discovered(1, 1, 3),
                             chain_depth(0, 2, 0), chain_depth(3, 2, 1)}));
  EXPECT_TRUE(m.unexpected().empty());
  expect_verified(m);

  // Four nodes of two cores.
  for (int p = 0; p < 4; ++p) expect_node(m, p, static_cast<uint8_t>(p), 4, 8);

  // Graph 7 (square) with node order 0, 1, 2, 3. Family 0Fh fields: request 3:0, response 11:8,
  // broadcast 19:16. Node 0: own entry 101h with broadcasts to links 0 and 1 (70000h); node 1
  // by link 0 (202h); node 2 and node 3 (graph entry (0, 3) = 0022h) by link 1 (404h); the rest
  // the node itself.
  expect_routes(m, 0,
                {0x00070101, 0x00010202, 0x00030404, 0x00010404, 0x00010101, 0x00010101, 0x00010101,
                 0x00010101});

  // Buses 0-3Fh for node 0 link 2, then 40h-7Fh for node 3 link 2.
  expect_maps(m, {0x3F000203, 0x7F400233, 0, 0});
  // Family 0Fh writes both bus numbers into the link's +14h (secondary 15:8, subordinate 23:16).
  EXPECT_EQ(m.reg(0, 0, 0xD4), 0x003F0000u);
  EXPECT_EQ(m.reg(3, 0, 0xD4), 0x007F4000u);
  EXPECT_EQ(m.device_unit_id("sb", 0), 1);
  EXPECT_EQ(m.device_unit_id("io", 0), 1);
  EXPECT_EQ(m.device_unit_id("io", 1), 2);

  // Family 0Fh processor ends stop at index 6 (mask 7Fh): every link at 6, 16 bits both ways.
  const std::vector<std::pair<int, int>> coherent_ends = {{0, 0}, {0, 1}, {1, 0}, {1, 1},
                                                          {2, 0}, {2, 1}, {3, 0}, {3, 1}};
  for (const auto& [p, l] : coherent_ends) expect_processor_end(m, p, l, WIDTH_16_16, 6);
  expect_processor_end(m, 0, 2, WIDTH_16_16, 6);
  expect_processor_end(m, 3, 2, WIDTH_16_16, 6);
  expect_device_end(m, "sb", 0, 0, WIDTH_16_16, 6);
  expect_device_end(m, "io", 0, 0, WIDTH_16_16, 6);
  expect_device_end(m, "io", 0, 1, WIDTH_16_16, 6);
  expect_device_end(m, "io", 1, 0, WIDTH_16_16, 6);

  // Four nodes: no traffic distribution and no buffer count sets, only F3:DCh: 26h for each
  // coherent link, 25h for a non-coherent one, in bits (8l + 5):(8l).
  const std::array<uint32_t, 4> crossbar = {0x00252626, 0x00002626, 0x00002626, 0x00252626};
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE("position " + std::to_string(p));
    EXPECT_EQ(m.reg(p, 3, 0xDC), crossbar[p]);
    for (int l = 0; l < 3; ++l) EXPECT_FALSE(m.was_written(p, 0, offset(0x90, l, 0x20)));
    EXPECT_FALSE(m.was_written(p, 3, 0x70));
    EXPECT_FALSE(m.was_written(p, 3, 0x78));
  }
}

// Eight family 10h nodes wired as graph 15's ladder (0-1, 0-2, 1-3, 2-3, 2-4, 3-5, 4-5, 4-6,
// 5-7, 6-7), the rung 6-7 over both sublinks of link 1 (1 and 5), chains behind node 0 link 3
// (the southbridge chain, two devices) and link 2 of nodes 1, 6 and 7.
TEST(EndToEnd, EightNodeFamily10hLadder) {
  sim::BoardBuilder b(sim::Family::F10h);
  b.processors(8)
      .link(0, 0, 1, 0)
      .link(0, 1, 2, 0)
      .link(1, 1, 3, 0)
      .link(2, 1, 3, 1)
      .link(2, 2, 4, 0)
      .link(3, 2, 5, 0)
      .link(4, 1, 5, 1)
      .link(4, 2, 6, 0)
      .link(5, 2, 7, 0)
      .link(6, 1, 7, 1)
      .link(6, 5, 7, 5);
  b.chain(0, 3, "sb", {sim::Device{}, sim::Device{}})
      .chain(1, 2, "c1", {sim::Device{}})
      .chain(6, 2, "c6", {sim::Device{}})
      .chain(7, 2, "c7", {sim::Device{}});
  sim::Machine m(b.build());
  const sim::RunResult r = m.run();
  ASSERT_EQ(r.outcome, sim::Outcome::Completed);

  // Breadth-first numbering: each node's first new neighbour over the links in number order;
  // links to nodes already numbered (2-3, 4-5, 6-7 twice) raise nothing. Chains: the southbridge
  // chain first, then by node.
  EXPECT_EQ(events_of(r),
            (std::vector<Ev>{discovered(0, 0, 1), discovered(0, 1, 2), discovered(1, 1, 3),
                             discovered(2, 2, 4), discovered(3, 2, 5), discovered(4, 2, 6),
                             discovered(5, 2, 7), chain_depth(0, 3, 1), chain_depth(1, 2, 0),
                             chain_depth(6, 2, 0), chain_depth(7, 2, 0)}));
  EXPECT_TRUE(m.unexpected().empty());
  expect_verified(m);

  // Eight nodes of two cores: node count - 1 = 7, core count - 1 = 15.
  for (int p = 0; p < 8; ++p) expect_node(m, p, static_cast<uint8_t>(p), 8, 16);

  // Four chains of 40h buses each, in the order the chain phase visits them: node << 4 | link
  // << 8 | 3 under the bus range.
  expect_maps(m, {0x3F000303, 0x7F400213, 0xBF800263, 0xFFC00273});
  EXPECT_EQ(m.device_unit_id("sb", 0), 1);
  EXPECT_EQ(m.device_unit_id("sb", 1), 2);
  for (const char* chain : {"c1", "c6", "c7"}) EXPECT_EQ(m.device_unit_id(chain, 0), 1) << chain;

  // Coherent links at index 14 (clock figure 14 on every node: mask 7FFFh), chains at 6. The
  // two sublinks of 6-7 are merged into ganged link 1: F0:174h bit 0 set on both nodes, and
  // sublink 5 gets no width or frequency.
  const std::vector<std::pair<int, int>> coherent_ends = {
      {0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2},
      {4, 0}, {4, 1}, {4, 2}, {5, 0}, {5, 1}, {5, 2}, {6, 0}, {6, 1}, {7, 0}, {7, 1}};
  for (const auto& [p, l] : coherent_ends) expect_processor_end(m, p, l, WIDTH_16_16, 14);
  for (int p : {6, 7}) {
    EXPECT_EQ(field(m.reg(p, 0, 0x174), 0, 0), 1u) << "position " << p;
    EXPECT_EQ(field(m.reg(p, 4, 0xA4), 31, 24), 0u) << "position " << p;
    EXPECT_EQ(field(m.reg(p, 4, 0xA8), 11, 8), 0u) << "position " << p;
  }
  expect_processor_end(m, 0, 3, WIDTH_16_16, 6);
  for (int p : {1, 6, 7}) expect_processor_end(m, p, 2, WIDTH_16_16, 6);
  expect_device_end(m, "sb", 0, 0, WIDTH_16_16, 6);
  expect_device_end(m, "sb", 0, 1, WIDTH_16_16, 6);
  expect_device_end(m, "sb", 1, 0, WIDTH_16_16, 6);
  for (const char* chain : {"c1", "c6", "c7"}) expect_device_end(m, chain, 0, 0, WIDTH_16_16, 6);

  // Eight nodes: no traffic distribution. Buffers: only the ganged link 1 of nodes 6 and 7 gets
  // F3:14Ch bits 7:0 = AAh, 23:16 = 0, 15:14 = 3 (from 0: C0AAh); nothing else is written.
  for (int p = 0; p < 8; ++p) {
    SCOPED_TRACE("position " + std::to_string(p));
    EXPECT_FALSE(m.was_written(p, 0, 0x164));
    for (int l = 0; l < 4; ++l) {
      const bool ganged = (p == 6 || p == 7) && l == 1;
      EXPECT_EQ(m.reg(p, 3, offset(0x148, l, 4)), ganged ? 0x0000C0AAu : 0u) << "link " << l;
      EXPECT_EQ(m.was_written(p, 3, offset(0x148, l, 4)), ganged) << "link " << l;
    }
  }
}

// Hooks that only record that they were asked.
struct HookCalls {
  int count = 0;
  uint8_t asked() {
    ++count;
    return 0;
  }
  sim::HookOverrides overrides() {
    sim::HookOverrides o;
    o.skip_link = [this](uint8_t, uint8_t) { return asked(); };
    o.assign_bus_numbers = [this](uint8_t, uint8_t, uint8_t*, uint8_t*) { return asked(); };
    o.custom_traffic = [this]() { return asked(); };
    o.custom_buffers = [this](uint8_t) { return asked(); };
    return o;
  }
};

TEST(EndToEnd, ApplicationProcessorTouchesNothing) {
  sim::BoardBuilder b(sim::Family::F10h);
  b.processors(2).link(0, 0, 1, 0).chain(0, 2, "sb", {sim::Device{}});
  b.board().bootstrap = false;
  sim::Machine m(b.build());
  HookCalls hooks;
  const sim::RunResult r = m.run(hooks.overrides());

  EXPECT_EQ(r.outcome, sim::Outcome::NotBootstrap);
  EXPECT_EQ(r.config_accesses, 0u);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(hooks.count, 0);
  // The one access is the bootstrap test's read of MSR 1Bh.
  ASSERT_EQ(m.trace().size(), 1u);
  EXPECT_EQ(m.trace()[0].kind, sim::AccessKind::MsrRead);
  EXPECT_EQ(m.trace()[0].address, 0x1Bu);
}

TEST(EndToEnd, UnknownFamilyKeyOfNodeZeroEndsTheRun) {
  sim::BoardBuilder b(sim::Family::F10h);
  b.processors(2).link(0, 0, 1, 0).chain(0, 2, "sb", {sim::Device{}});
  // F3:FCh with base family Fh and extended family 02h: key 0F02h, neither template's.
  b.reg(0, 3, 0xFC, 0x00200F42);
  sim::Machine m(b.build());
  HookCalls hooks;
  const sim::RunResult r = m.run(hooks.overrides());

  ASSERT_EQ(r.outcome, sim::Outcome::Completed);
  EXPECT_EQ(events_of(r), (std::vector<Ev>{Ev{SEV_ERROR, EV_INCOMPATIBLE_NODE, {4, 0, 0xFF, 0}}}));
  EXPECT_EQ(hooks.count, 0);
  // Only node 0's family register is read (the key's two fields); nothing is written.
  EXPECT_GT(r.config_accesses, 0u);
  for (const sim::Access& a : m.trace()) {
    EXPECT_NE(a.kind, sim::AccessKind::ConfigWrite);
    if (a.kind == sim::AccessKind::ConfigRead) {
      EXPECT_EQ(a.address, 0xC30FCu);
    }
  }
}

}  // namespace
