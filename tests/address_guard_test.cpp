// Addresses the module must never form: a node above 7, a routing-table entry above 7, a
// configuration map entry above 3, a link above 7. Each is refused with a halt naming the address, before the
// access would alias onto a register that exists (bus 0 device 0, the node identity registers,
// whatever follows the maps), so that register is neither read nor written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/fabric_state.h"
#include "family/family_ops.h"
#include "family/operations.h"
#include "hw/config_access.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using namespace htfabric;

TEST(AddressGuard, OutOfRangeIndicesHaltInsteadOfAliasing) {
  struct Row {
    std::string name;
    std::function<void(FabricState*)> access;
    ConfigAddress marker;
    ConfigAddress alias;  // where the access would have landed
  };
  const FamilyOps& ops = family_10h_template;
  const std::vector<Row> rows = {
      {"register of node 8", [](FabricState*) { (void)config_read(node_register(8, 0, 0x60)); },
       NO_SUCH_NODE, config_address(0, 0, 0, 0x60)},
      {"link block of node 9", [](FabricState*) { (void)config_read(link_block_address(9, 1)); },
       NO_SUCH_NODE, config_address(0, 1, 0, 0xA0)},
      {"route to destination 8", [&](FabricState*) { write_route(0, 8, 1, &ops); },
       NO_SUCH_ROUTE_ENTRY, node_register(0, 0, 0x60)},
      {"full route to destination 8",
       [&](FabricState*) { write_full_route(1, 8, ROUTE_SELF, ROUTE_SELF, 0, &ops); },
       NO_SUCH_ROUTE_ENTRY, node_register(1, 0, 0x60)},
      {"configuration map 4",
       [&](FabricState* state) { set_bus_map_10h(4, 0x40, 0x7F, 0, 2, state, &ops); },
       NO_SUCH_MAP_ENTRY, node_register(0, 1, 0xF0)},
      {"link block of link 8",
       [&](FabricState* state) { (void)check_link_failure(0, 8, state, &ops); },
       NO_SUCH_ARRAY_ELEMENT, node_register(0, 4, 0x104)},
      {"extended link control of link 8",
       [&](FabricState* state) {
         state->link_count = 1;
         state->ports[0] = PortRecord{};
         state->ports[0].kind = PORT_PROCESSOR;
         state->ports[0].link = 8;
         state->ports[0].ganged = 1;
         apply_link_data(state, &ops);
       },
       NO_SUCH_ARRAY_ELEMENT, node_register(0, 0, 0x190)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Machine m(sim::BoardBuilder().processors(2).link(0, 0, 1, 0).build());
    FabricState state{};
    state.ops = &ops;
    ASSERT_EQ(m.call([&] { row.access(&state); }), sim::Outcome::Halted);
    const sim::Access& last = m.trace().back();
    ASSERT_EQ(last.kind, sim::AccessKind::Halt);
    EXPECT_NE(last.address & row.marker, 0u);
    for (const sim::Access& a : m.trace()) {
      const bool config =
          a.kind == sim::AccessKind::ConfigRead || a.kind == sim::AccessKind::ConfigWrite;
      EXPECT_FALSE(config && a.address == row.alias) << "access to " << std::hex << a.address;
    }
  }
}

TEST(AddressGuard, TheLastNodeEntryAndMapStillReachTheirRegisters) {
  const FamilyOps& ops = family_10h_template;
  sim::Machine m(sim::BoardBuilder().processors(1).build());
  FabricState state{};
  state.ops = &ops;
  ASSERT_EQ(m.call([&] {
    write_route(0, 7, 1, &ops);
    set_bus_map_10h(3, 0x40, 0x7F, 0, 2, &state, &ops);
  }),
            sim::Outcome::Completed);
  EXPECT_TRUE(m.was_written(0, 0, 0x5C));  // entry 7
  EXPECT_TRUE(m.was_written(0, 1, 0xEC));  // map 3
  EXPECT_FALSE(m.was_written(0, 0, 0x60));
  EXPECT_FALSE(m.was_written(0, 1, 0xF0));
}

}  // namespace
