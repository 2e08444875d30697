// Link programming on a simulated machine: the width byte, the frequency and the per-link
// registers of processor ends, the link capability, retry and Gen3 bits of device ends, the
// platform's last word on each end, and the warnings for missing device features.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "family/operations.h"
#include "link_fabric_fixture.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using namespace link_test;
using sim::BoardBuilder;
using sim::Machine;

constexpr uint32_t BUS10 = 0x10;
constexpr uint32_t HALF_OF_16 = 0x10;  // width byte of 8 in, 16 out

struct PortHooks {
  static inline std::function<void(uint8_t, uint8_t, uint8_t*, uint8_t*, uint8_t*)> processor;
  static inline std::function<void(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t*, uint8_t*,
                                   uint8_t*)>
      io;
  static void call_processor(uint8_t n, uint8_t l, uint8_t* in, uint8_t* out, uint8_t* freq) {
    processor(n, l, in, out, freq);
  }
  static void call_io(uint8_t n, uint8_t l, uint8_t d, uint8_t dl, uint8_t* in, uint8_t* out,
                      uint8_t* freq) {
    io(n, l, d, dl, in, out, freq);
  }
};

void selected(PortRecord& end, uint8_t width_in, uint8_t width_out, uint8_t freq) {
  end.sel_width_in = width_in;
  end.sel_width_out = width_out;
  end.sel_freq = freq;
}

class ApplyLinkData : public ::testing::Test {
 protected:
  void TearDown() override {
    PortHooks::processor = nullptr;
    PortHooks::io = nullptr;
  }
  void use(Machine& m) { f.config = *m.platform_config(); }
  void apply(Machine& m) {
    m.call([&] { htfabric::apply_link_data(f.state.get(), &htfabric::family_10h_template); });
  }
  Fabric f;
};

// Two nodes joined over link 0 at both ends: node 1 (device 19h) is position 1, reached over
// node 0's default link while routing is still off.
Machine two_nodes() {
  return Machine(BoardBuilder().processors(2).link(0, 0, 1, 0).build());
}

TEST_F(ApplyLinkData, WidthByteHoldsTheInputAndOutputCodes) {
  struct Row {
    const char* name;
    uint8_t in, out;
    uint32_t byte;
  };
  const std::vector<Row> rows = {
      {"8 in, 16 out", 8, 16, 0x10},
      {"16 in, 8 out", 16, 8, 0x01},
      {"2 in, 4 out", 2, 4, 0x54},
      {"32 has no code and goes in with its low bits", 32, 16, 0x10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m = two_nodes();
    Fabric g;
    g.config = *m.platform_config();
    g.add(processor_end(0, 0), processor_end(1, 0));
    selected(g.a(0), row.in, row.out, 2);
    selected(g.b(0), row.out, row.in, 2);
    m.call([&] { htfabric::apply_link_data(g.state.get(), &htfabric::family_10h_template); });
    EXPECT_EQ(m.reg(0, 0, 0x84) >> 24, row.byte);
    EXPECT_EQ(m.reg(1, 0, 0x84) >> 24, ((row.byte & 7) << 4) | (row.byte >> 4));
    EXPECT_EQ((m.reg(0, 0, 0x88) >> 8) & 0xF, 2u);
  }
}

TEST_F(ApplyLinkData, GangedBitIsSetBeforeThePlatformIsAsked) {
  Machine m = two_nodes();
  use(m);
  std::vector<std::vector<uint32_t>> asked;  // node, link, ganged bit of F0:(170h + 4 * link)
  PortHooks::processor = [&](uint8_t n, uint8_t l, uint8_t*, uint8_t*, uint8_t*) {
    asked.push_back({n, l, m.reg(n, 0, static_cast<uint16_t>(0x170 + 4 * l)) & 1});
  };
  f.config.override_processor_port = PortHooks::call_processor;
  f.add(processor_end(0, 1), processor_end(1, 2));
  f.a(0).ganged = f.b(0).ganged = 1;
  f.add(processor_end(0, 0), processor_end(1, 0));
  for (uint8_t i = 0; i < 4; ++i) selected(f.state->ports[i], 16, 16, 9);

  apply(m);

  const std::vector<std::vector<uint32_t>> expected = {{0, 1, 1}, {1, 2, 1}, {0, 0, 0}, {1, 0, 0}};
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(m.reg(1, 0, 0x178) & 0x9, 0x9u);  // F0:178h of device 19h: ganged and Gen3
  EXPECT_EQ(m.reg(0, 0, 0x170) & 1, 0u);      // never written for a link that is not ganged
}

TEST_F(ApplyLinkData, SecondSublinkUsesFunctionFourAndItsOwnPerLinkRegisters) {
  Machine m(BoardBuilder().processors(2).link(0, 5, 1, 6).build());
  use(m);
  f.add(processor_end(0, 5), processor_end(1, 6));
  selected(f.a(0), 8, 16, 9);
  selected(f.b(0), 16, 8, 9);

  apply(m);

  EXPECT_EQ(m.reg(0, 4, 0xA4) >> 24, HALF_OF_16);     // F4:A4h: 8 in, 16 out
  EXPECT_EQ((m.reg(0, 4, 0xA8) >> 8) & 0xF, 9u);      // F4:A8h bits 11:8
  EXPECT_EQ(m.reg(0, 0, 0x144) & 1, 1u);              // F0:(130h + 4 * 5) bit 0
  EXPECT_EQ(m.reg(0, 0, 0x184) & (1 << 3), 1u << 3);  // F0:(170h + 4 * 5) bit 3
  EXPECT_EQ(m.reg(0, 0, 0x84) >> 24, 0u) << "sublink 0 untouched";
}

TEST_F(ApplyLinkData, GenerationOneFrequencyClearsTheProcessorGen3Bits) {
  Machine m = two_nodes();
  m.set_reg(0, 0, 0x130, 1);
  m.set_reg(0, 0, 0x170, 1 << 3);
  use(m);
  f.add(processor_end(0, 0), processor_end(1, 0));
  selected(f.a(0), 16, 16, 6);
  selected(f.b(0), 16, 16, 6);

  apply(m);

  EXPECT_EQ(m.reg(0, 0, 0x130) & 1, 0u);
  EXPECT_EQ(m.reg(0, 0, 0x170) & (1 << 3), 0u);
}

// A chain of one device on node 0's link 2, reached over map entry 0 (buses 10h to 1Fh) and the
// link's secondary bus; the device answers at UnitID 0.
struct OneDevice {
  Machine m;
  uint32_t slave = 0, retry = 0, gen3 = 0;
  explicit OneDevice(std::vector<std::string> capabilities, bool notify = true,
                     uint8_t upstream_link = 0, std::vector<std::string> faults = {})
      : m(board(std::move(capabilities), notify, upstream_link, std::move(faults))) {
    m.set_reg(0, 1, 0xE0, 0x1F100203);
    m.set_reg(0, 0, 0xD4, BUS10 << 8);
    slave = static_cast<uint32_t>(m.device_capability_offset("sb", 0, "slave"));
    retry = static_cast<uint32_t>(m.device_capability_offset("sb", 0, "retry"));
    gen3 = static_cast<uint32_t>(m.device_capability_offset("sb", 0, "gen3"));
  }
  static sim::Board board(std::vector<std::string> capabilities, bool notify, uint8_t upstream_link,
                          std::vector<std::string> faults) {
    sim::Device d;
    d.capabilities = std::move(capabilities);
    d.upstream_link = upstream_link;
    d.faults = std::move(faults);
    BoardBuilder b;
    b.processors(1).chain(0, 2, "sb", {d});
    b.platform().notify_event = notify;
    return b.build();
  }
  uint32_t address() const {
    return htfabric::config_address(BUS10, 0, 0, static_cast<uint16_t>(slave));
  }
  uint32_t reg(uint32_t offset) const {
    return m.device_reg("sb", 0, static_cast<uint16_t>(offset));
  }
};

// The chain's first pair: node 0 link 2 to the device's upstream link.
void add_first_pair(Fabric& f, const OneDevice& d, uint8_t device_link, uint8_t freq) {
  PortRecord device = device_end(0, 2, 0, device_link);
  device.address = d.address();
  f.add(processor_end(0, 2), device);
  selected(f.a(0), 16, 8, freq);
  selected(f.b(0), 8, 16, freq);
}

TEST_F(ApplyLinkData, DeviceLinkOneAtAGenerationOneFrequency) {
  for (const bool with_capabilities : {true, false}) {
    SCOPED_TRACE(with_capabilities ? "retry and Gen3 present" : "neither present");
    OneDevice d(
        with_capabilities ? std::vector<std::string>{"retry", "gen3"} : std::vector<std::string>{},
        true, 1);
    if (with_capabilities) {
      d.m.set_device_reg("sb", 0, static_cast<uint16_t>(d.retry + 4), 0x00010001);
      d.m.set_device_reg("sb", 0, static_cast<uint16_t>(d.gen3 + 0x10), 1 << 3);
      d.m.set_device_reg("sb", 0, static_cast<uint16_t>(d.gen3 + 0x20), 1 << 3);
    }
    Fabric g;
    g.config = *d.m.platform_config();
    add_first_pair(g, d, 1, 6);

    d.m.call([&] { htfabric::apply_link_data(g.state.get(), &htfabric::family_10h_template); });

    EXPECT_EQ(d.reg(d.slave + 0x08) >> 24, HALF_OF_16);  // link 1's control: +08h
    EXPECT_EQ((d.reg(d.slave + 0x10) >> 8) & 0xF, 6u);   // link 1's frequency: +10h
    EXPECT_EQ(d.reg(d.slave + 0x04) >> 24, 0u) << "link 0 untouched";
    EXPECT_TRUE(d.m.events().empty());
    if (!with_capabilities) continue;
    EXPECT_EQ(d.reg(d.retry + 4), 0x00000001u);  // bit 16 (link 1) cleared, bit 0 kept
    EXPECT_EQ(d.reg(d.gen3 + 0x20), 0u);         // link 1's Gen3 enable cleared
    EXPECT_EQ(d.reg(d.gen3 + 0x10), 1u << 3);    // link 0's kept
  }
}

TEST_F(ApplyLinkData, DeviceAboveIndexSixWarnsOfEachMissingFeature) {
  struct Row {
    const char* name;
    std::vector<std::string> capabilities;
    bool notify;
    std::vector<uint32_t> events;
    std::vector<std::string> faults = {};
  };
  const std::vector<Row> rows = {
      {"both present", {"msi", "retry", "pm", "gen3"}, true, {}},
      {"retry only", {"retry", "vendor"}, true, {EV_GEN3_CAP_MISSING}},
      {"Gen3 only", {"gen3"}, true, {EV_RETRY_CAP_MISSING}},
      {"neither", {"msi"}, true, {EV_RETRY_CAP_MISSING, EV_GEN3_CAP_MISSING}},
      {"neither, no event hook", {}, false, {}},
      // The list runs slave -> msi -> pm -> slave ...: each search gives up and counts as missing.
      {"neither, in a list that loops",
       {"msi", "pm"},
       true,
       {EV_RETRY_CAP_MISSING, EV_GEN3_CAP_MISSING},
       {"cap-loop"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OneDevice d(row.capabilities, row.notify, 0, row.faults);
    Fabric g;
    g.config = *d.m.platform_config();
    add_first_pair(g, d, 0, 9);

    d.m.call([&] { htfabric::apply_link_data(g.state.get(), &htfabric::family_10h_template); });

    EXPECT_EQ((d.reg(d.slave + 0x0C) >> 8) & 0xF, 9u);
    std::vector<uint32_t> codes;
    for (const sim::Event& e : d.m.events()) {
      codes.push_back(e.code);
      EXPECT_EQ(e.severity, static_cast<uint32_t>(SEV_WARNING));
      EXPECT_EQ(e.record, (std::vector<uint8_t>{4, 0, 2, 0}));  // node, host link, depth
    }
    EXPECT_EQ(codes, row.events);
    if (d.m.device_capability_offset("sb", 0, "retry") >= 0) {
      EXPECT_EQ(d.reg(d.retry + 4) & 1, 1u);
    }
    if (d.m.device_capability_offset("sb", 0, "gen3") >= 0) {
      EXPECT_EQ(d.reg(d.gen3 + 0x10), 1u << 3);
    }
  }
}

TEST_F(ApplyLinkData, PlatformLoweringTheFrequencyTurnsGen3Off) {
  OneDevice d({});
  use(d.m);
  std::vector<std::vector<uint8_t>> asked;
  PortHooks::io = [&](uint8_t n, uint8_t l, uint8_t depth, uint8_t dl, uint8_t* in, uint8_t* out,
                      uint8_t* freq) {
    asked.push_back({n, l, depth, dl, *in, *out, *freq});
    *freq = 5;
  };
  PortHooks::processor = [&](uint8_t n, uint8_t l, uint8_t* in, uint8_t*, uint8_t*) {
    asked.push_back({n, l, *in});
    *in = 32;  // left by the platform: no width code, written as code 0
  };
  f.config.override_io_port = PortHooks::call_io;
  f.config.override_processor_port = PortHooks::call_processor;
  add_first_pair(f, d, 0, 9);

  apply(d.m);

  const std::vector<std::vector<uint8_t>> expected = {{0, 2, 16}, {0, 2, 0, 0, 8, 16, 9}};
  EXPECT_EQ(asked, expected);
  EXPECT_EQ((d.reg(d.slave + 0x0C) >> 8) & 0xF, 5u);
  EXPECT_TRUE(d.m.events().empty());
  EXPECT_EQ(f.b(0).sel_freq, 5);  // the record keeps what the platform left
  EXPECT_EQ(f.a(0).sel_freq, 9);  // the other end is its own
  EXPECT_EQ((d.m.reg(0, 0, 0xC8) >> 8) & 0xF, 9u);
  EXPECT_EQ(d.m.reg(0, 0, 0xC4) >> 24, 0x00u);  // 32 in (code 0), 8 out (code 0)
  EXPECT_EQ(d.m.reg(0, 0, 0x138) & 1, 1u);      // the processor end still runs Gen3
}

TEST_F(ApplyLinkData, ErrorFlagsAreNotClearedByTheFieldWrites) {
  OneDevice d({});
  use(d.m);
  const uint32_t crc = 0x300, device_errors = 0x7000;
  d.m.set_reg(0, 0, 0xC4, d.m.reg(0, 0, 0xC4) | crc);
  d.m.set_device_reg("sb", 0, static_cast<uint16_t>(d.slave + 4), d.reg(d.slave + 4) | crc);
  d.m.set_device_reg("sb", 0, static_cast<uint16_t>(d.slave + 0xC),
                     d.reg(d.slave + 0xC) | device_errors);
  add_first_pair(f, d, 0, 4);

  apply(d.m);

  EXPECT_EQ(d.m.reg(0, 0, 0xC4) & crc, crc);
  EXPECT_EQ(d.reg(d.slave + 4) & crc, crc);
  EXPECT_EQ(d.reg(d.slave + 0xC) & device_errors, device_errors);
  EXPECT_EQ((d.reg(d.slave + 0xC) >> 8) & 0xF, 4u);
}

}  // namespace
