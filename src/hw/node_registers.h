// Northbridge registers of a processor node (bus 0, device 18h + node) that both families share.
// Register names give the function: F0_ROUTE_TABLE is function 0, register 40h.
#pragma once

#include <stdint.h>

#include "hw/bit_field.h"
#include "hw/register_array.h"

namespace htfabric::node_reg {

constexpr uint8_t F0 = 0, F1 = 1, F3 = 3, F4 = 4;

// Routing table: F0:(40h + 4*d) is the entry for destination node d, written whole.
constexpr RegisterArray ROUTE_ENTRIES = {F0, 0x40, 4, 8, NO_SUCH_ROUTE_ENTRY};

// Fields of a routing-table entry, per family: the request, response and broadcast routes. In each
// the lowest bit stands for the node itself and the bit l + 1 above it for link l.
constexpr Field ROUTE_REQUEST_10H = bits(8, 0);
constexpr Field ROUTE_RESPONSE_10H = bits(17, 9);
constexpr Field ROUTE_BROADCAST_10H = bits(26, 18);
constexpr Field ROUTE_REQUEST_0FH = bits(3, 0);
constexpr Field ROUTE_RESPONSE_0FH = bits(11, 8);
constexpr Field ROUTE_BROADCAST_0FH = bits(19, 16);

constexpr uint16_t NODE_ID = 0x60;  // F0
constexpr Field NODE_NUMBER = bits(2, 0);
constexpr Field NODE_COUNT = bits(6, 4);  // nodes in the fabric - 1
constexpr Field DISCOVERY_TOKEN = bits(19, 16);
constexpr Field CORE_COUNT = bits(20, 16);  // cores in the fabric - 1 (overlays the token)

constexpr uint16_t UNIT_ID = 0x64;  // F0, node 0
constexpr Field SOUTHBRIDGE_LINK = bits(10, 8);

constexpr uint16_t LINK_TRANSACTION_CONTROL = 0x68;  // F0
constexpr Field NODE_COUNT_LIMITED = bit(15);

constexpr uint16_t ROUTING_CONTROL = 0x6C;  // F0
constexpr Field ROUTING_DISABLED = bit(0);  // 1 at reset: routing table not in use
constexpr Field DEFAULT_LINK_LOW = bits(3, 2);
constexpr Field DEFAULT_LINK_HIGH = bit(8);  // default link = high << 2 | low
constexpr uint8_t DEFAULT_LINK_HIGH_SHIFT = 2;

// Per-link registers of function 0 (link 0 to 7, stride 4).
constexpr RegisterArray LINK_RETRY_CONTROLS = {F0, 0x130, 4, 8, NO_SUCH_ARRAY_ELEMENT};
constexpr Field LINK_GEN3_RETRY = bit(0);
constexpr RegisterArray LINK_EXTENDED_CONTROLS = {F0, 0x170, 4, 8, NO_SUCH_ARRAY_ELEMENT};
constexpr Field LINK_GANGED = bit(0);
constexpr Field LINK_GEN3_SCRAMBLE = bit(3);

// Configuration maps: F1:(E0h + 4*i), i = 0 to 3, written whole.
constexpr RegisterArray CONFIG_MAPS = {F1, 0xE0, 4, 4, NO_SUCH_MAP_ENTRY};
constexpr uint8_t CONFIG_MAP_COUNT = CONFIG_MAPS.count;
constexpr Field MAP_ENABLE = bits(1, 0);  // 11b: entry in use
constexpr uint32_t MAP_ENABLED = 3;
constexpr Field MAP_NODE = bits(6, 4);
constexpr Field MAP_LINK = bits(10, 8);
constexpr Field MAP_SECONDARY_BUS = bits(23, 16);
constexpr Field MAP_SUBORDINATE_BUS = bits(31, 24);

constexpr uint16_t NB_CAPABILITIES = 0xE8;     // F3
constexpr Field CORES_ON_NODE = bits(13, 12);  // cores - 1
constexpr Field CAPACITY_10H = bits(18, 16);
constexpr Field CAPACITY_0FH = bits(2, 1);

constexpr uint16_t CPUID_FAMILY_MODEL = 0xFC;  // F3
constexpr Field STEPPING = bits(3, 0);
constexpr Field BASE_MODEL = bits(7, 4);
constexpr Field MODEL_AND_STEPPING = bits(7, 0);
constexpr Field BASE_FAMILY = bits(11, 8);
constexpr Field EXTENDED_MODEL = bits(19, 16);
constexpr Field EXTENDED_FAMILY = bits(27, 20);
// Family key = base family << 8 | extended family; model = extended model << 4 | base model.
constexpr uint8_t FAMILY_KEY_BASE_SHIFT = 8;
constexpr uint8_t MODEL_EXTENDED_SHIFT = 4;

constexpr uint16_t DISABLED_CORES = 0x190;  // F3, family 10h, extended register
constexpr Field DISABLED_CORE_MASK = bits(3, 0);

// Clock figures behind the family 10h frequency limit.
constexpr RegisterArray LINK_HALVING_REGISTERS = {F4, 0x1E0, 4, 5,
                                                  NO_SUCH_ARRAY_ELEMENT};  // 1E0h-1F0h
constexpr Field LINK_HALVING = bit(16);
constexpr uint16_t CLOCK_SOURCE = 0x1FC;  // F3
constexpr Field CLOCK_SOURCE_SELECT = bit(0);
constexpr Field CLOCK_FIGURE_BASE = bits(6, 2);
constexpr Field CLOCK_FIGURE_EXTRA = bits(16, 14);
constexpr uint16_t POWER_CONTROL = 0xA0;  // F3
constexpr Field CLOCK_EXTRA_IGNORED = bit(8);
constexpr uint16_t CLOCK_CONTROL = 0xD4;  // F3
constexpr Field CLOCK_FIGURE = bits(4, 0);

}  // namespace htfabric::node_reg
