// Family selection from node 0's key, the compatibility and model tests, and the capacity
// decoding of both families.
#include <gtest/gtest.h>

#include "core/fabric_state.h"
#include "family/family_ops.h"
#include "family/operations.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using namespace htfabric;
using sim::BoardBuilder;
using sim::Family;
using sim::Machine;

// Runs the selection inside the machine's call so that its configuration reads reach the simulated
// board. The block starts zeroed, so a field that selection leaves alone reads back as 0 or null,
// which the unknown-key test depends on.
FamilyOps select(Machine& m) {
  FamilyOps ops{};
  m.call([&] { select_family_ops(0, &ops); });
  return ops;
}

TEST(FamilySelect, KeysChooseTheTemplate) {
  Machine ten(BoardBuilder(Family::F10h).processors(1).build());
  const FamilyOps a = select(ten);
  // The key holds the base family in its high byte and the extended family in its low byte: Fh and
  // 01h make family 10h, Fh and 00h make family 0Fh.
  EXPECT_EQ(a.family_key, 0x0F01u);
  EXPECT_EQ(a.max_links, 8);
  EXPECT_EQ(a.self_broadcast_shift, 18);
  // Comparing the function pointer shows that the operations came across with the constants.
  EXPECT_EQ(a.count_cores, &count_cores_10h);

  Machine oh(BoardBuilder(Family::F0Fh).processors(1).build());
  const FamilyOps b = select(oh);
  EXPECT_EQ(b.family_key, 0x0F00u);
  EXPECT_EQ(b.max_links, 3);
  EXPECT_EQ(b.self_response_route, 0x100u);
  EXPECT_EQ(b.freq_cap_mask, &freq_cap_mask_0fh);
}

// Each template names only its family's operations and takes the rest from the shared ones: a
// slot that neither fills would be called through a null pointer.
TEST(FamilySelect, EveryTemplateFillsAllTwentySevenOperations) {
  for (const FamilyOps* t : {&family_10h_template, &family_0fh_template}) {
    SCOPED_TRACE(t == &family_10h_template ? "family 10h" : "family 0Fh");
    int filled = 0;
// The slot name is stringized so that a failure says which operation is empty, and EXPECT rather
// than ASSERT lets one run list each empty slot. The macro uses the loop's t and filled, so it is
// undefined again after the list.
#define HTFABRIC_TEST_SLOT(name) \
  filled += t->name != nullptr;  \
  EXPECT_NE(t->name, nullptr) << #name
    HTFABRIC_TEST_SLOT(write_route);
    HTFABRIC_TEST_SLOT(write_node_id);
    HTFABRIC_TEST_SLOT(read_default_link);
    HTFABRIC_TEST_SLOT(enable_routing);
    HTFABRIC_TEST_SLOT(is_coherent_link);
    HTFABRIC_TEST_SLOT(check_link_failure);
    HTFABRIC_TEST_SLOT(read_token);
    HTFABRIC_TEST_SLOT(write_token);
    HTFABRIC_TEST_SLOT(count_cores);
    HTFABRIC_TEST_SLOT(set_fabric_totals);
    HTFABRIC_TEST_SLOT(limit_node_count);
    HTFABRIC_TEST_SLOT(write_full_route);
    HTFABRIC_TEST_SLOT(is_compatible);
    HTFABRIC_TEST_SLOT(is_unsupported_model);
    HTFABRIC_TEST_SLOT(check_node_capacity);
    HTFABRIC_TEST_SLOT(stop_link);
    HTFABRIC_TEST_SLOT(special_link_case);
    HTFABRIC_TEST_SLOT(read_southbridge_link);
    HTFABRIC_TEST_SLOT(is_noncoherent_link);
    HTFABRIC_TEST_SLOT(set_bus_map);
    HTFABRIC_TEST_SLOT(decode_width);
    HTFABRIC_TEST_SLOT(encode_width);
    HTFABRIC_TEST_SLOT(freq_cap_mask);
    HTFABRIC_TEST_SLOT(gather_link_data);
    HTFABRIC_TEST_SLOT(apply_link_data);
    HTFABRIC_TEST_SLOT(distribute_traffic);
    HTFABRIC_TEST_SLOT(tune_buffers);
#undef HTFABRIC_TEST_SLOT
    // A new operation needs its own line in the list above and a higher count here.
    EXPECT_EQ(filled, 27);
  }
  // The self-route bits follow each family's field spacing. Family 10h has request at bit 0,
  // response at bit 9 (200h) and broadcast at bit 18; family 0Fh has them at bits 0, 8 (100h) and
  // 16.
  EXPECT_EQ(family_10h_template.self_request_route, 1u);
  EXPECT_EQ(family_10h_template.self_response_route, 0x200u);
  EXPECT_EQ(family_0fh_template.self_request_route, 1u);
  EXPECT_EQ(family_0fh_template.self_broadcast_shift, 16);
}

TEST(FamilySelect, UnknownKeyFillsOnlyTheKey) {
  // Extended family 02h, base family Fh: key 0F02h.
  Machine m(BoardBuilder().processors(1).reg(0, 3, 0xFC, 0x00200F00).build());
  const FamilyOps ops = select(m);
  EXPECT_EQ(ops.family_key, 0x0F02u);
  EXPECT_EQ(ops.max_links, 0);
  EXPECT_EQ(ops.write_route, nullptr);
  // The key is nonzero even when no template matched, so a filled key does not mean that a family
  // was selected.
  EXPECT_FALSE(family_ops_selected(&ops));
}

TEST(FamilySelect, UnknownKeyEndsTheRunWithAReport) {
  // A second, linked processor gives discovery something to find, so a run that carried on past
  // the bad key would show up as further accesses.
  Machine m(BoardBuilder().processors(2).link(0, 0, 1, 0).reg(0, 3, 0xFC, 0x00200F00).build());
  const sim::RunResult r = m.run();
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].code, static_cast<uint32_t>(EV_INCOMPATIBLE_NODE));
  // The first byte is the record's length, counting itself.
  EXPECT_EQ(r.events[0].record, (std::vector<uint8_t>{4, 0, 0xFF, 0}));
  // The key is two field reads of F3:FCh of node 0, and nothing follows them.
  EXPECT_EQ(r.config_accesses, 2u);
  for (const sim::Access& a : m.trace()) {
    if (a.kind == sim::AccessKind::ConfigRead) {
      EXPECT_EQ(a.address, 0xC30FCu);
    }
    EXPECT_NE(a.kind, sim::AccessKind::ConfigWrite);
  }
}

TEST(FamilySelect, OtherFamilyIsIncompatibleWithoutTheModelTest) {
  Machine m(BoardBuilder(Family::F10h).processors(1).build());
  FamilyOps ops = family_0fh_template;
  // Starts at 1 so that the 0 expected below can only come from the call.
  uint8_t compatible = 1;
  m.call([&] { compatible = is_compatible(0, &ops); });
  EXPECT_EQ(compatible, 0);
  EXPECT_EQ(m.config_access_count(), 2u) << "the two family field reads only";
}

TEST(FamilySelect, Family10hModelsAboveSevenAreUnsupported) {
  struct Row {
    const char* name;
    uint8_t model;
    uint8_t unsupported;
  };
  // Extended model 1 is model 10h, whose low four bits are 0. Looking at those bits alone would
  // accept it, so the test has to use the whole model number.
  const std::vector<Row> rows = {
      {"model 0", 0, 0}, {"model 7", 7, 0}, {"model 8", 8, 1}, {"extended model 1", 0x10, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Board b = BoardBuilder(Family::F10h).processors(1).build();
    b.processors[0].model = row.model;
    Machine m(b);
    const FamilyOps ops = family_10h_template;
    uint8_t unsupported = 0, compatible = 0;
    // Both operations run on the same node because the compatibility test must take the model into
    // account: in a matching family, its answer is the opposite of the model test's.
    m.call([&] {
      unsupported = ops.is_unsupported_model(0, &ops);
      compatible = ops.is_compatible(0, &ops);
    });
    EXPECT_EQ(unsupported, row.unsupported);
    EXPECT_EQ(compatible, row.unsupported ? 0 : 1);
  }
}

TEST(FamilySelect, CapacityDecoding) {
  struct Row {
    const char* name;
    Family family;
    uint32_t e8;  // F3:E8h
    uint8_t capacity;
  };
  // Family 10h, bits 18:16: 0 is eight nodes, else 1 << (NOT v AND 3). Family 0Fh, bits 2:1.
  const std::vector<Row> rows = {
      {"10h v0", Family::F10h, 0u << 16, 8}, {"10h v1", Family::F10h, 1u << 16, 4},
      {"10h v2", Family::F10h, 2u << 16, 2}, {"10h v3", Family::F10h, 3u << 16, 1},
      {"10h v4", Family::F10h, 4u << 16, 8}, {"10h v5", Family::F10h, 5u << 16, 4},
      {"10h v6", Family::F10h, 6u << 16, 2}, {"10h v7", Family::F10h, 7u << 16, 1},
      {"0Fh v0", Family::F0Fh, 0u << 1, 1},  {"0Fh v1", Family::F0Fh, 1u << 1, 2},
      {"0Fh v2", Family::F0Fh, 2u << 1, 8},  {"0Fh v3", Family::F0Fh, 3u << 1, 8},
  };
  // For family 10h, v1 gives NOT 1 AND 3 = 2 and 1 << 2 = 4 nodes, while v7 gives 1 << 0 = 1. Bit
  // 18 makes no difference to the result, so v4 to v7 repeat v0 to v3.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m(BoardBuilder(row.family).processors(1).reg(0, 3, 0xE8, row.e8).build());
    const FamilyOps ops = row.family == Family::F10h ? family_10h_template : family_0fh_template;
    FabricState state{};
    // The limit starts at 8, the largest capacity in the table, so the decoded capacity becomes
    // the new limit in each row. With last_node 1 the fabric has two nodes, which fit unless the
    // capacity is 1.
    state.node_limit = 8;
    state.last_node = 1;
    uint8_t fits = 0;
    m.call([&] { fits = ops.check_node_capacity(0, &state, &ops); });
    EXPECT_EQ(state.node_limit, row.capacity);
    EXPECT_EQ(fits, row.capacity > 1 ? 1 : 0);
  }
}

TEST(FamilySelect, NodeLimitIsNeverRaised) {
  Machine m(BoardBuilder(Family::F10h).processors(1).build());  // capacity 8
  const FamilyOps ops = family_10h_template;
  FabricState state{};
  // The limit is already below this node's capacity of 8, as if an earlier node had lowered it.
  // The check must keep the smaller value, 2, and two nodes still fit because a fabric exactly at
  // the limit is allowed.
  state.node_limit = 2;
  state.last_node = 1;
  uint8_t fits = 0;
  m.call([&] { fits = ops.check_node_capacity(0, &state, &ops); });
  EXPECT_EQ(state.node_limit, 2);
  EXPECT_EQ(fits, 1);
}

}  // namespace
