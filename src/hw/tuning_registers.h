// Traffic distribution and buffer allocation registers of both families, and the buffer count sets
// that family 0Fh tuning writes into a link's buffer count register.
#pragma once

#include <stdint.h>

#include "hw/bit_field.h"
#include "hw/node_registers.h"
#include "hw/register_array.h"

namespace htfabric::tuning_reg {

// ---- Family 10h ----

// F0:164h of nodes 0 and 1 (extended register): which links carry the traffic between the two
// nodes of a two-node fabric, and how it is spread over them.
constexpr uint16_t TRAFFIC_DISTRIBUTION = 0x164;  // F0
constexpr Field TRAFFIC_LINKS = bits(23, 16);     //   bit l: link l carries distributed traffic
constexpr Field TRAFFIC_CONTROL = bits(15, 0);
constexpr uint32_t TRAFFIC_CONTROL_NODE0 = 0x0107;
constexpr uint32_t TRAFFIC_CONTROL_NODE1 = 0x0007;

// F3:(148h + 4*l), links 0 to 3: token counts between link l and the crossbar. The second
// sublinks 4 to 7 have no register of their own.
constexpr RegisterArray LINK_TOKENS = {node_reg::F3, 0x148, 4, 4, NO_SUCH_ARRAY_ELEMENT};
constexpr Field LINK_TOKEN_COUNTS = bits(7, 0);  //   written AAh on a ganged link
constexpr uint32_t GANGED_TOKEN_COUNTS = 0xAA;
constexpr Field LINK_ISOC_TOKENS = bits(23, 16);  //   written 0 on a ganged link
constexpr uint32_t GANGED_ISOC_TOKENS = 0;
constexpr Field LINK_FREE_TOKENS = bits(15, 14);  //   written 3 on a link that runs ganged
constexpr uint32_t GANGED_FREE_TOKENS = 3;

// ---- Family 0Fh ----

// Routing-table entries of a two-node fabric: F0:44h of node 0 (toward node 1) and F0:40h of node
// 1 (toward node 0), with the family 0Fh route fields of node_registers.h.
constexpr uint16_t NODE0_ROUTE_TO_NODE1 = 0x44;  // F0 of node 0
constexpr uint16_t NODE1_ROUTE_TO_NODE0 = 0x40;  // F0 of node 1
// The node itself; link l is this bit << (l + 1).
constexpr uint32_t RESPONSE_ROUTE_SELF = node_reg::ROUTE_RESPONSE_0FH.place(1);
// Links 0 to 2 of the request route and of the response route: every bit of the field but the
// node's own.
constexpr uint32_t REQUEST_ROUTE_LINKS =
    node_reg::ROUTE_REQUEST_0FH.mask() & ~node_reg::ROUTE_REQUEST_0FH.place(1);
constexpr uint32_t RESPONSE_ROUTE_LINKS =
    node_reg::ROUTE_RESPONSE_0FH.mask() & ~RESPONSE_ROUTE_SELF;
static_assert(REQUEST_ROUTE_LINKS == 0xEu && RESPONSE_ROUTE_LINKS == 0xE00u);
constexpr uint8_t LINKS_0FH = 3;         // links 0 to 2
constexpr uint32_t ALL_LINKS_0FH = 0x7;  // one bit per link 0 to 2

// Link register +10h: buffer counts per virtual channel. The procedures write them field by
// field, in this order, the four 4-bit command buffer counts first.
constexpr Field REQUEST_BUFFERS = bits(3, 0);
constexpr Field POSTED_REQUEST_BUFFERS = bits(7, 4);
constexpr Field RESPONSE_BUFFERS = bits(11, 8);
constexpr Field PROBE_BUFFERS = bits(15, 12);
constexpr Field REQUEST_DATA_BUFFERS = bits(18, 16);
constexpr Field POSTED_REQUEST_DATA_BUFFERS = bits(22, 20);
constexpr Field RESPONSE_DATA_BUFFERS = bits(26, 24);
constexpr uint8_t BUFFER_COUNT_FIELDS = 7;
constexpr Field BUFFER_COUNT_FIELD[BUFFER_COUNT_FIELDS] = {
    REQUEST_BUFFERS,      POSTED_REQUEST_BUFFERS,      RESPONSE_BUFFERS,     PROBE_BUFFERS,
    REQUEST_DATA_BUFFERS, POSTED_REQUEST_DATA_BUFFERS, RESPONSE_DATA_BUFFERS};

// F3:DCh: one 6-bit crossbar buffer setting per link, (8*l + 5):(8*l).
constexpr uint16_t LINK_CROSSBAR_BUFFERS = 0xDC;  // F3
constexpr Field LINK_CROSSBAR_BUFFER[LINKS_0FH] = {bits(5, 0), bits(13, 8), bits(21, 16)};
constexpr uint32_t COHERENT_CROSSBAR_BUFFERS = 0x26;
constexpr uint32_t NONCOHERENT_CROSSBAR_BUFFERS = 0x25;

// F3:70h and F3:78h: the node's request queue buffers toward and from the crossbar, written only
// in the large fabrics of the early revisions.
constexpr uint16_t QUEUE_TO_CROSSBAR_BUFFERS = 0x70;  // F3
constexpr Field QUEUE_SPARE_BUFFERS = bits(31, 28);
constexpr uint32_t NO_SPARE_BUFFERS = 0;
constexpr uint16_t CROSSBAR_TO_QUEUE_BUFFERS = 0x78;  // F3
constexpr Field CROSSBAR_QUEUE_BUFFERS = bits(14, 8);
constexpr uint32_t EARLY_REVISION_QUEUE_BUFFERS = 0x25;

// Revision test of a fabric of seven or eight nodes.
constexpr Field FABRIC_CORES_LOW = bits(19, 16);  // F0:60h of node 0: low four bits of cores - 1
constexpr uint32_t MANY_CORES = 0x0E;             //   at least this: a fabric of 15 cores or more
constexpr uint32_t MODEL_VARIANT_BIT = 0x40;      // of F3:FCh bits 7:0, ignored by the test
constexpr uint32_t FIRST_LATE_REVISION = 0x13;    // model and stepping below this: early revision

// ---- Buffer count sets of link register +10h ----

// Values for the fields of BUFFER_COUNT_FIELD, in its order; the first `field_count` are written.
struct BufferCountSet {
  uint8_t field_count;
  uint8_t value[BUFFER_COUNT_FIELDS];
};

// Two-node fabric: the request link, the response link, and a third link when non-coherent.
constexpr BufferCountSet SET_R = {7, {6, 3, 1, 6, 4, 3, 1}};
constexpr BufferCountSet SET_S = {7, {1, 0, 15, 0, 1, 1, 6}};
constexpr BufferCountSet SET_T = {4, {6, 5, 2, 0}};
// Seven or eight nodes, node owning a chain: coherent and non-coherent links when the revision
// flag is set (early revisions in a fabric of 15 cores or more), coherent links when it is clear.
constexpr BufferCountSet SET_H1 = {4, {1, 1, 6, 4}};
constexpr BufferCountSet SET_H2 = {4, {5, 4, 1, 0}};
constexpr BufferCountSet SET_H0 = {4, {1, 1, 8, 5}};
// Seven or eight nodes, node owning no chain, revision flag set: coherent links.
constexpr BufferCountSet SET_P1 = {4, {2, 1, 5, 4}};

}  // namespace htfabric::tuning_reg
