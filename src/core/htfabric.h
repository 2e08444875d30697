/* htfabric: HyperTransport fabric bring-up for one to eight processor nodes.
 *
 * The surrounding firmware fills a PlatformConfig and calls fabric_init once, on every processor
 * or on the bootstrap processor only: any processor but the bootstrap processor returns at once.
 * Everything the module has to report goes out through notify_event; everything it achieves is
 * left in the hardware. This header is plain C so that C firmware can include it. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention. On 32-bit x86 the entry and every hook pass their arguments on the stack and
 * return in EAX, the caller removing the arguments (cdecl), whatever the firmware is compiled with:
 * cdecl alone does not undo -mregparm=N, so the register count is pinned to 0 as well. Define
 * every hook with HTFABRIC_CDECL: on 32-bit x86 a function without it does not fit the hook types,
 * and the compiler rejects storing it in the PlatformConfig. Other targets have one C convention
 * and the macro is empty. */
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define HTFABRIC_CDECL __attribute__((cdecl, regparm(0)))
#else
#define HTFABRIC_CDECL
#endif

/* A topology graph is a byte string: node count n, then n*n entries of two bytes (broadcast byte,
 * route byte with the request route in bits 3:0 and the response route in bits 7:4). */
typedef uint8_t TopologyGraph;

/* Event report: byte 0 is the record's total length, bytes 1.. are the catalogue's fields. */
typedef struct EventRecord {
  uint8_t length;
  uint8_t data[7];
} EventRecord;

/* The event catalogue. Each list below is an X-macro: pass it a macro of your own and it expands
 * that macro once per entry, in catalogue order, so that a firmware's event log, the module and
 * the htfabric tool all read their names, codes, severities and record layouts from here. */

/* clang-format off */

/* X(name, value): the severities an event is raised with, most serious first. */
#define HTFABRIC_SEVERITIES(X)                                                                   \
  X(SEV_ERROR, 2)   /* a limit or incompatibility that ends or shortens a phase */               \
  X(SEV_FAULT, 3)   /* a link failure found and cleared */                                       \
  X(SEV_WARNING, 4) /* a device feature missing for the chosen link speed */                     \
  X(SEV_INFO, 5)    /* progress */

/* X(kind, label, base, none): one byte of a record. `label` names it; `base` is 10 or 16, how the
 * byte is best read; `none` is what the byte FFh stands for, or "" when FFh is just a value. */
#define HTFABRIC_EVENT_FIELDS(X)                                                                 \
  X(EVF_NODE, "node", 10, "")                                                                    \
  X(EVF_LINK, "link", 10, "")                                                                    \
  X(EVF_EXAMINED_LINK, "link", 10, "none (node 0 itself)")                                       \
  X(EVF_FAR_NODE, "far node", 10, "")                                                            \
  X(EVF_NEW_NODE, "new node", 10, "")                                                            \
  X(EVF_LAST_NODE, "last node", 10, "")                                                          \
  X(EVF_NODE_LIMIT, "node limit", 10, "")                                                        \
  X(EVF_MAX_LINKS, "max links", 10, "")                                                          \
  X(EVF_DEPTH, "depth", 10, "")                                                                  \
  X(EVF_LAST_DEPTH, "last depth", 10, "none (no device)")                                        \
  X(EVF_NEXT_UNIT_ID, "next UnitID", 10, "")                                                     \
  X(EVF_UNIT_COUNT, "unit count", 10, "")                                                        \
  X(EVF_UNIT_ID, "UnitID", 10, "")                                                               \
  X(EVF_NEXT_BUS, "next bus", 16, "")                                                            \
  X(EVF_HOST_LINK, "host link", 10, "")                                                          \
  X(EVF_CRC_FLAGS, "CRC flags", 16, "")                                                          \
  X(EVF_FUNCTION, "function", 10, "")                                                            \
  X(EVF_REGISTER, "register", 16, "")                                                            \
  X(EVF_REGISTER_HIGH, "register bits 11:8", 16, "")                                             \
  X(EVF_EXPECTED, "expected", 16, "")                                                            \
  X(EVF_READ, "read", 16, "")                                                                    \
  X(EVF_DESTINATION, "destination", 10, "")                                                      \
  X(EVF_ROUTE_KIND, "kind (0 request, 1 response, 2 broadcast)", 10, "")                         \
  X(EVF_AT_NODE, "at node", 10, "unknown")

/* X(name, code, severity, field...): every event, with the record's bytes 1 onward in order; the
 * record's length byte is the number of fields plus one. In the 1xxxh records node and link are
 * the node being examined and its link; in the 2xxxh records the processor node and link that
 * start the chain, depth the position of the device concerned (0 next to the processor); in the
 * 3xxxh records the chain's node, host link and the device end's depth.
 *
 * The 5xxxh events come from fabric_init_checked only. Its final check reads back what the run
 * programmed and compares it with what the run meant to leave there. A register that differs is
 * reported byte by byte: one event per byte that differs, `register` being that byte's address
 * within the function (F0:45h is byte 1 of F0:44h), `expected` and `read` that byte, with the
 * bits the run does not program taken from the value read. Node registers name the node and
 * function; device registers the chain's node and host link and the device's depth, the register
 * counted in the device's function 0. A route that fails the walk over the recorded links names
 * the source node, the destination (for a broadcast: the node that it does not reach exactly
 * once, or that refuses it), the kind, and the node whose routing-table entry sends it wrong (FFh
 * when no single node is to blame). A processor register that reads FFFFFFFFh while its node
 * still answers with the fabric's family is read once more; when the second value differs, it is
 * taken and EV_REGISTER_REREAD names the register (bits 11:8 and 7:0 of its number). A device
 * with a slave capability that still answers at UnitID 0 of an automatically walked chain's
 * secondary bus after a walk that ended with no event was never given a UnitID:
 * EV_CHECK_UNNUMBERED_DEVICE names the chain's node and host link. */
#define HTFABRIC_EVENTS(X)                                                                       \
  X(EV_TOPOLOGY_UNMATCHED, 0x1001, SEV_ERROR, EVF_LAST_NODE)                                     \
  X(EV_LINK_TABLE_FULL, 0x1002, SEV_ERROR,                                                       \
    EVF_NODE, EVF_LINK, EVF_FAR_NODE, EVF_LAST_NODE, EVF_MAX_LINKS)                              \
  X(EV_INCOMPATIBLE_NODE, 0x1003, SEV_ERROR, EVF_NODE, EVF_EXAMINED_LINK, EVF_LAST_NODE)         \
  X(EV_NODE_DISCOVERED, 0x1004, SEV_INFO, EVF_NODE, EVF_LINK, EVF_NEW_NODE)                      \
  X(EV_NODE_CAPACITY, 0x1005, SEV_ERROR, EVF_NODE, EVF_LINK, EVF_NODE_LIMIT, EVF_LAST_NODE)      \
  X(EV_UNIT_IDS_EXHAUSTED, 0x2001, SEV_ERROR,                                                    \
    EVF_NODE, EVF_LINK, EVF_DEPTH, EVF_NEXT_UNIT_ID, EVF_UNIT_COUNT)                             \
  X(EV_CHAIN_TABLE_FULL, 0x2002, SEV_ERROR, EVF_NODE, EVF_LINK, EVF_DEPTH, EVF_MAX_LINKS)        \
  X(EV_BUS_NUMBERS_EXHAUSTED, 0x2003, SEV_ERROR, EVF_NODE, EVF_LINK, EVF_NEXT_BUS)               \
  X(EV_BUS_MAPS_EXHAUSTED, 0x2004, SEV_ERROR, EVF_NODE, EVF_LINK)                                \
  X(EV_UNIT_ID_REJECTED, 0x2005, SEV_ERROR, EVF_NODE, EVF_LINK, EVF_DEPTH, EVF_UNIT_ID)          \
  X(EV_CHAIN_DEPTH, 0x2006, SEV_INFO, EVF_NODE, EVF_LINK, EVF_LAST_DEPTH)                        \
  X(EV_SLAVE_CAP_MISSING, 0x2007, SEV_ERROR, EVF_NODE, EVF_LINK, EVF_DEPTH)                      \
  X(EV_RETRY_CAP_MISSING, 0x3001, SEV_WARNING, EVF_NODE, EVF_HOST_LINK, EVF_DEPTH)               \
  X(EV_GEN3_CAP_MISSING, 0x3002, SEV_WARNING, EVF_NODE, EVF_HOST_LINK, EVF_DEPTH)                \
  X(EV_LINK_FAILURE, 0x4001, SEV_FAULT, EVF_NODE, EVF_LINK)                                      \
  X(EV_LINK_CRC_ERROR, 0x4002, SEV_FAULT, EVF_NODE, EVF_LINK, EVF_CRC_FLAGS)                    \
  X(EV_CHECK_NODE_REGISTER, 0x5001, SEV_ERROR,                                                   \
    EVF_NODE, EVF_FUNCTION, EVF_REGISTER, EVF_EXPECTED, EVF_READ)                                \
  X(EV_CHECK_DEVICE_REGISTER, 0x5002, SEV_ERROR,                                                 \
    EVF_NODE, EVF_HOST_LINK, EVF_DEPTH, EVF_REGISTER, EVF_EXPECTED, EVF_READ)                    \
  X(EV_CHECK_ROUTE, 0x5003, SEV_ERROR, EVF_NODE, EVF_DESTINATION, EVF_ROUTE_KIND, EVF_AT_NODE)   \
  X(EV_REGISTER_REREAD, 0x5004, SEV_WARNING, EVF_NODE, EVF_FUNCTION, EVF_REGISTER_HIGH, EVF_REGISTER) \
  X(EV_CHECK_UNNUMBERED_DEVICE, 0x5005, SEV_ERROR, EVF_NODE, EVF_HOST_LINK)

#define HTFABRIC_SEVERITY_CONSTANT(name, value) name = value,
#define HTFABRIC_EVENT_FIELD_CONSTANT(kind, label, base, none) kind,
#define HTFABRIC_EVENT_CODE_CONSTANT(name, code, severity, ...) name = code,

/* clang-format on */

enum { HTFABRIC_SEVERITIES(HTFABRIC_SEVERITY_CONSTANT) };
enum { HTFABRIC_EVENT_FIELDS(HTFABRIC_EVENT_FIELD_CONSTANT) };
enum { HTFABRIC_EVENTS(HTFABRIC_EVENT_CODE_CONSTANT) };

/* Hooks. Node, link, depth, bus and device arguments are 8-bit; boolean results count as true when
 * not 0. Pointer arguments point into the module's working storage and are valid during the call
 * only. Every hook may be NULL, which means the built-in behaviour. */
/* True: discovery and the chain phase pass over the link. The answer does not count for node 0's
 * southbridge link, whose chain is always brought up (docs/firmware.md). */
typedef uint8_t(HTFABRIC_CDECL* SkipLinkHook)(uint8_t node, uint8_t link);
typedef uint8_t(HTFABRIC_CDECL* AssignBusNumbersHook)(uint8_t node, uint8_t link,
                                                      uint8_t* secondary_bus,
                                                      uint8_t* subordinate_bus);
typedef uint8_t(HTFABRIC_CDECL* ManualChainListHook)(uint8_t node, uint8_t link,
                                                     const uint8_t** list);
typedef void(HTFABRIC_CDECL* OverrideDeviceCapsHook)(uint8_t host_node, uint8_t host_link,
                                                     uint8_t depth, uint8_t address_high,
                                                     uint8_t bus, uint8_t device,
                                                     uint32_t device_id, uint8_t device_link,
                                                     uint8_t* max_width_in, uint8_t* max_width_out,
                                                     uint16_t* freq_caps);
typedef void(HTFABRIC_CDECL* LimitProcessorLinkHook)(uint8_t near_node, uint8_t near_link,
                                                     uint8_t far_node, uint8_t far_link,
                                                     uint8_t* width_near_to_far,
                                                     uint8_t* width_far_to_near,
                                                     uint16_t* freq_mask);
typedef void(HTFABRIC_CDECL* LimitIoLinkHook)(uint8_t host_node, uint8_t host_link, uint8_t depth,
                                              uint8_t* width_down, uint8_t* width_up,
                                              uint16_t* freq_mask);
typedef uint8_t(HTFABRIC_CDECL* SkipRegangHook)(uint8_t node_a, uint8_t link_a, uint8_t node_b,
                                                uint8_t link_b);
typedef uint8_t(HTFABRIC_CDECL* CustomTrafficHook)(void);
typedef uint8_t(HTFABRIC_CDECL* CustomBuffersHook)(uint8_t node);
typedef void(HTFABRIC_CDECL* OverrideIoPortHook)(uint8_t host_node, uint8_t host_link,
                                                 uint8_t depth, uint8_t device_link,
                                                 uint8_t* sel_width_in, uint8_t* sel_width_out,
                                                 uint8_t* sel_freq);
typedef void(HTFABRIC_CDECL* OverrideProcessorPortHook)(uint8_t node, uint8_t link,
                                                        uint8_t* sel_width_in,
                                                        uint8_t* sel_width_out, uint8_t* sel_freq);
typedef void(HTFABRIC_CDECL* NotifyEventHook)(uint32_t severity, uint32_t code,
                                              const EventRecord* record);

/* The caller's block, byte-packed, fields in this order (55 bytes on 32-bit x86; docs/firmware.md
 * lists every offset). The module only reads it. */
#pragma pack(push, 1)
typedef struct PlatformConfig {
  const TopologyGraph* const* topologies; /* NULL-terminated list; NULL: the built-in list */
  uint8_t bus_first;                      /* first bus of an automatically numbered chain */
  uint8_t bus_limit;                      /* a chain is numbered only while next bus < limit */
  uint8_t bus_step;                       /* buses given to each automatically numbered chain */
  SkipLinkHook skip_link;
  AssignBusNumbersHook assign_bus_numbers;
  ManualChainListHook manual_chain_list;
  OverrideDeviceCapsHook override_device_caps;
  LimitProcessorLinkHook limit_processor_link;
  LimitIoLinkHook limit_io_link;
  SkipRegangHook skip_regang;
  CustomTrafficHook custom_traffic;
  CustomBuffersHook custom_buffers;
  OverrideIoPortHook override_io_port;
  OverrideProcessorPortHook override_processor_port;
  NotifyEventHook notify_event;
} PlatformConfig;
#pragma pack(pop)

/* Brings up the fabric. Returns at once on any processor but the bootstrap processor. A NULL
 * config returns at once as well, before the bootstrap test: no port, CPUID or model-specific
 * register access and no hook call. */
void HTFABRIC_CDECL fabric_init(const PlatformConfig* config);

/* The same bring-up, register access for register access, followed by a check that only reads:
 * every node's identity and routing table, the configuration maps, each link end's width and
 * frequency and each chain device's UnitID are compared with what the run meant to leave there,
 * and the routes as read back are walked over the links the run recorded. Every difference is
 * reported through notify_event (the 5xxxh events), so that a register that did not take a write
 * does not pass unnoticed. */
void HTFABRIC_CDECL fabric_init_checked(const PlatformConfig* config);

#ifdef __cplusplus
}
#endif
