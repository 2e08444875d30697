/* The C view of the public header on 32-bit x86: it compiles as strict C11, and PlatformConfig has
 * the byte-packed layout firmware in any language lays out by hand. Compiled (not run) by the test
 * suite with -m32 -std=c11 -pedantic -Werror, once plainly and once with -mregparm=3 -mrtd, so that
 * hooks defined with HTFABRIC_CDECL fit the hook types whatever the firmware's own convention. */
#include <stddef.h>

#include "core/htfabric.h"

#define FIELD_AT(field, offset, size)                                                    \
  _Static_assert(offsetof(PlatformConfig, field) == (offset), #field " is at " #offset); \
  _Static_assert(sizeof(((PlatformConfig*)0)->field) == (size), #field " has " #size " bytes")

FIELD_AT(topologies, 0, 4);
FIELD_AT(bus_first, 4, 1);
FIELD_AT(bus_limit, 5, 1);
FIELD_AT(bus_step, 6, 1);
FIELD_AT(skip_link, 7, 4);
FIELD_AT(assign_bus_numbers, 11, 4);
FIELD_AT(manual_chain_list, 15, 4);
FIELD_AT(override_device_caps, 19, 4);
FIELD_AT(limit_processor_link, 23, 4);
FIELD_AT(limit_io_link, 27, 4);
FIELD_AT(skip_regang, 31, 4);
FIELD_AT(custom_traffic, 35, 4);
FIELD_AT(custom_buffers, 39, 4);
FIELD_AT(override_io_port, 43, 4);
FIELD_AT(override_processor_port, 47, 4);
FIELD_AT(notify_event, 51, 4);
_Static_assert(sizeof(PlatformConfig) == 55, "PlatformConfig is 55 bytes, with no padding");

_Static_assert(sizeof(EventRecord) == 8, "EventRecord: the length byte and seven field bytes");
_Static_assert(offsetof(EventRecord, data) == 1, "EventRecord fields follow the length byte");

/* Hooks as firmware writes them: the pinned convention makes them fit the hook types. */
static uint8_t HTFABRIC_CDECL skip_nothing(uint8_t node, uint8_t link) {
  (void)node;
  (void)link;
  return 0;
}

static void HTFABRIC_CDECL ignore_event(uint32_t severity, uint32_t code,
                                        const EventRecord* record) {
  (void)severity;
  (void)code;
  (void)record;
}

extern const PlatformConfig layout_check_config;
const PlatformConfig layout_check_config = {
    .bus_limit = 0xFF, .bus_step = 0x40, .skip_link = skip_nothing, .notify_event = ignore_event};

/* The entry as the firmware calls it. */
void(HTFABRIC_CDECL* const layout_check_entry)(const PlatformConfig*) = fabric_init;
