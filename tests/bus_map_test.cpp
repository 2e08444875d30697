// set_bus_map: the link's bus number fields and the configuration map entry on every node.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/fabric_state.h"
#include "family/operations.h"
#include "hw/config_access.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using htfabric::ConfigAddress;
using sim::Family;

using SetBusMap = void (*)(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, htfabric::FabricState*,
                           const htfabric::FamilyOps*);

struct Write {
  ConfigAddress address;
  uint32_t value;
  bool operator==(const Write&) const = default;
};

void PrintTo(const Write& w, std::ostream* os) {
  *os << std::hex << "F" << int(htfabric::address_function(w.address)) << ":"
      << htfabric::address_register(w.address) << " of device "
      << int(htfabric::address_device(w.address)) << " = " << w.value;
}

// The whole-register writes to F1:E0h..ECh of the nodes, in the order they were made.
std::vector<Write> map_writes(const sim::Machine& m) {
  std::vector<Write> writes;
  for (const sim::Access& a : m.trace()) {
    if (a.kind != sim::AccessKind::ConfigWrite) continue;
    if (htfabric::address_bus(a.address) != 0 || htfabric::address_function(a.address) != 1) {
      continue;
    }
    const uint16_t reg = htfabric::address_register(a.address);
    if (reg < 0xE0 || reg > 0xEC) continue;
    writes.push_back({a.address, static_cast<uint32_t>(a.value)});
  }
  return writes;
}

void set_bus_map(sim::Machine& m, SetBusMap op, uint8_t last_node, uint8_t index, uint8_t sec,
                 uint8_t sub, uint8_t node, uint8_t link) {
  htfabric::FabricState state{};
  state.config = m.platform_config();
  state.last_node = last_node;
  const htfabric::FamilyOps plain_reads{};  // no reread: as fabric_init reads
  m.call([&] { op(index, sec, sub, node, link, &state, &plain_reads); });
}

TEST(SetBusMap, WritesTheSameEntryOnEveryNodeFromNodeZeroUp) {
  struct Row {
    std::string name;
    Family family;
    SetBusMap op;
    uint8_t last_node, index, secondary, subordinate, node, link;
    uint32_t entry;
  };
  const std::vector<Row> rows = {
      // 3Fh << 24 | 00h << 16 | link 2 << 8 | node 0 << 4 | 11b
      {"index 0, buses 0-3Fh, node 0 link 2, one node", Family::F10h, htfabric::set_bus_map_10h, 0,
       0, 0x00, 0x3F, 0, 2, 0x3F000203u},
      // BFh << 24 | 80h << 16 | link 5 << 8 | node 1 << 4 | 11b, in F1:ECh
      {"index 3, buses 80h-BFh, node 1 link 5, eight nodes", Family::F10h,
       htfabric::set_bus_map_10h, 7, 3, 0x80, 0xBF, 1, 5, 0xBF800513u},
      {"family 0Fh, index 1, buses 40h-7Fh, node 0 link 1, two nodes", Family::F0Fh,
       htfabric::set_bus_map_0fh, 1, 1, 0x40, 0x7F, 0, 1, 0x7F400103u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Machine m(sim::BoardBuilder(row.family).processors(1).build());
    set_bus_map(m, row.op, row.last_node, row.index, row.secondary, row.subordinate, row.node,
                row.link);
    std::vector<Write> expected;
    for (uint8_t n = 0; n <= row.last_node; ++n) {
      expected.push_back({htfabric::config_address(0, static_cast<uint8_t>(0x18 + n), 1,
                                                   static_cast<uint16_t>(0xE0 + 4 * row.index)),
                          row.entry});
    }
    EXPECT_EQ(map_writes(m), expected);
  }
}

TEST(SetBusMap, OnlyFamily0FhWritesTheSubordinateBusIntoTheLink) {
  struct Row {
    std::string name;
    Family family;
    SetBusMap op;
    uint32_t expected;
  };
  // +14h of link 2 starts C1AB00EEh; buses 40h to 7Fh: bits 15:8 become 40h on both families,
  // bits 23:16 become 7Fh on family 0Fh and keep ABh on family 10h.
  const std::vector<Row> rows = {
      {"family 10h", Family::F10h, htfabric::set_bus_map_10h, 0xC1AB40EEu},
      {"family 0Fh", Family::F0Fh, htfabric::set_bus_map_0fh, 0xC17F40EEu},
  };
  constexpr uint16_t kLink2BusNumbers = 0x80 + 0x20 * 2 + 0x14;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Machine m(sim::BoardBuilder(row.family)
                       .processors(1)
                       .reg(0, 0, kLink2BusNumbers, 0xC1AB00EEu)
                       .build());
    set_bus_map(m, row.op, 0, 0, 0x40, 0x7F, 0, 2);
    EXPECT_EQ(m.reg(0, 0, kLink2BusNumbers), row.expected);
    EXPECT_EQ(m.reg(0, 1, 0xE0), 0x7F400203u);
  }
}

TEST(SetBusMap, SecondSublinkBusNumbersLieInFunction4) {
  sim::Machine m(sim::BoardBuilder(Family::F10h).processors(1).build());
  set_bus_map(m, htfabric::set_bus_map_10h, 0, 0, 0x20, 0x3F, 0, 5);
  // Link 5 is the second sublink of link 1: F4:(80h + 20h) + 14h, secondary bus in bits 15:8.
  EXPECT_EQ(m.reg(0, 4, 0xB4), 0x2000u);
  EXPECT_EQ(m.reg(0, 0, 0xB4), 0u);
}

}  // namespace
