// What each processor family is, seen from outside the module: how many link numbers it has, the
// figures a board gets for what it leaves out, how its identity, capacity and routing-table entries
// are laid out, and which registers only it has. The simulated machine, the route verifier and the
// tool all read a family from here.
#pragma once

#include <stdint.h>

#include <array>

#include "hw/bit_field.h"
#include "hw/node_registers.h"
#include "sim/board.h"

namespace sim {

// One node capacity a family can report, and its code in the capacity field of F3:E8h.
struct CapacityCode {
  uint8_t nodes = 0;
  uint8_t code = 0;
};

struct FamilyDescription {
  Family family;
  const char* name;       // as boards and reports write it: "10h", "0Fh"
  uint8_t link_count;     // link numbers: family 10h links 0 to 3 and their second sublinks 4 to
                          // 7; family 0Fh links 0 to 2
  uint16_t freq_caps;     // frequency capabilities of a processor link the board says nothing of
  uint8_t default_model;  // F3:FCh figures of a processor the board gives none for
  uint8_t default_stepping;
  uint8_t base_family;      // F3:FCh bits 11:8
  uint8_t extended_family;  // F3:FCh bits 27:20
  // Routing-table entry: three route fields (request, response, broadcast) of link_count + 1 bits,
  // each field `route_field_stride` bits above the previous one; in each the lowest bit is the node
  // itself and bit l + 1 is link l.
  uint8_t route_field_stride;
  htfabric::Field capacity_field;  // F3:E8h: the nodes this processor can join
  uint8_t capacity_code_count;
  std::array<CapacityCode, 4> capacity_codes;
  const char* capacity_list;  // the capacities it can encode, for messages
  bool has_disabled_cores;    // F3:190h bits 3:0 hold the disabled-core mask
  bool has_clock_figure;      // F3:D4h holds the clock figure behind the frequency limit
  bool has_gang_bits;         // F0:(170h + 4l) bit 0 tells links 0 to 3 run ganged
  bool extended_config;       // a board whose processor 0 is of this family enables
                              // extended configuration access unless it says otherwise
};

inline constexpr FamilyDescription FAMILY_10H{
    .family = Family::F10h,
    .name = "10h",
    .link_count = 8,
    .freq_caps = 0x7FFF,
    .default_model = 4,
    .default_stepping = 2,
    .base_family = 0xF,
    .extended_family = 0x01,
    .route_field_stride = htfabric::node_reg::ROUTE_RESPONSE_10H.low,
    .capacity_field = htfabric::node_reg::CAPACITY_10H,
    .capacity_code_count = 4,
    .capacity_codes = {{{8, 0}, {4, 1}, {2, 2}, {1, 3}}},
    .capacity_list = "1, 2, 4 or 8",
    .has_disabled_cores = true,
    .has_clock_figure = true,
    .has_gang_bits = true,
    .extended_config = true,
};

inline constexpr FamilyDescription FAMILY_0FH{
    .family = Family::F0Fh,
    .name = "0Fh",
    .link_count = 3,
    .freq_caps = 0x007F,
    .default_model = 4,
    .default_stepping = 1,
    .base_family = 0xF,
    .extended_family = 0x00,
    .route_field_stride = htfabric::node_reg::ROUTE_RESPONSE_0FH.low,
    .capacity_field = htfabric::node_reg::CAPACITY_0FH,
    .capacity_code_count = 3,  // four nodes cannot be expressed
    .capacity_codes = {{{8, 3}, {2, 1}, {1, 0}, {}}},
    .capacity_list = "1, 2 or 8",
    .has_disabled_cores = false,
    .has_clock_figure = false,
    .has_gang_bits = false,
    .extended_config = false,
};

constexpr const FamilyDescription& family_description(Family f) {
  return f == Family::F10h ? FAMILY_10H : FAMILY_0FH;
}

// The capacity field's code for `nodes`, or -1 when the family cannot encode that capacity.
constexpr int capacity_code(const FamilyDescription& f, uint8_t nodes) {
  for (uint8_t i = 0; i < f.capacity_code_count; ++i) {
    if (f.capacity_codes[i].nodes == nodes) return f.capacity_codes[i].code;
  }
  return -1;
}

// The route fields of a routing-table entry.
enum class RouteKind { Request, Response, Broadcast };

constexpr uint32_t route_field(const FamilyDescription& f, RouteKind kind, uint32_t entry) {
  const unsigned shift = f.route_field_stride * static_cast<unsigned>(kind);
  return (entry >> shift) & ((1u << (f.link_count + 1u)) - 1u);
}

// A routing-table entry that routes every kind of traffic to the node itself: the reset value.
constexpr uint32_t route_self(const FamilyDescription& f) {
  return 1u | (1u << f.route_field_stride) | (1u << (2u * f.route_field_stride));
}

static_assert(route_self(FAMILY_10H) == 0x00040201u);
static_assert(route_self(FAMILY_0FH) == 0x00010101u);
static_assert(route_field(FAMILY_10H, RouteKind::Broadcast, 0x07FC0000u) == 0x1FFu);
static_assert(route_field(FAMILY_0FH, RouteKind::Response, 0x00000F00u) == 0xFu);

}  // namespace sim
