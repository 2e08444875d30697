/* The boot example's firmware side: what a platform firmware does around the module. It reports
 * on COM1 what the module will find, installs two hooks, calls fabric_init once, and leaves
 * through QEMU's debug-exit device. Every event is printed with its name, severity, code, record
 * bytes and named fields, all read from the public header's catalogue lists. */
#include <stdint.h>

#include "core/htfabric.h"
#include "exit_device.h"
#include "faults.h"
#include "serial.h"

#define MULTIBOOT_LOADER_MAGIC 0x2BADB002u
#define CPUID_ADDRESS_SIZES 0x80000008u
#define CPUID_EXTENDED_CONFIG_SHIFT 12 /* ECX bits 19:12 */
#define MSR_APIC_BASE 0x1Bu
#define APIC_BASE_BOOTSTRAP (1u << 8)

static unsigned events_seen;

static const char* event_name(uint32_t code) {
  switch (code) {
#define EVENT_NAME_CASE(name, value, severity, ...) \
  case name:                                        \
    return #name;
    HTFABRIC_EVENTS(EVENT_NAME_CASE)
#undef EVENT_NAME_CASE
  }
  return "unknown event";
}

static const char* severity_name(uint32_t severity) {
  switch (severity) {
#define SEVERITY_NAME_CASE(name, value) \
  case name:                            \
    return #name;
    HTFABRIC_SEVERITIES(SEVERITY_NAME_CASE)
#undef SEVERITY_NAME_CASE
  }
  return "unknown severity";
}

typedef struct FieldLayout {
  const char* label;
  int base;
  const char* none;
} FieldLayout;

static const FieldLayout field_layouts[] = {
#define FIELD_LAYOUT(kind, label, base, none) [kind] = {label, base, none},
    HTFABRIC_EVENT_FIELDS(FIELD_LAYOUT)
#undef FIELD_LAYOUT
};

/* Each event's field kinds, in record order, and their number. */
#define EVENT_FIELD_KINDS(name, value, severity, ...) \
  static const uint8_t fields_of_##name[] = {__VA_ARGS__};
HTFABRIC_EVENTS(EVENT_FIELD_KINDS)
#undef EVENT_FIELD_KINDS

static const uint8_t* event_fields(uint32_t code, unsigned* count) {
  switch (code) {
#define EVENT_FIELDS_CASE(name, value, severity, ...) \
  case name:                                          \
    *count = sizeof fields_of_##name;                 \
    return fields_of_##name;
    HTFABRIC_EVENTS(EVENT_FIELDS_CASE)
#undef EVENT_FIELDS_CASE
  }
  *count = 0;
  return 0;
}

/* "event EV_NODE_DISCOVERED (SEV_INFO, 1004h) record 04 00 01 01: node 0, link 1, new node 1" */
static void HTFABRIC_CDECL print_event(uint32_t severity, uint32_t code,
                                       const EventRecord* record) {
  unsigned count;
  unsigned i;
  const uint8_t* kinds = event_fields(code, &count);
  const uint8_t* bytes = &record->length;
  ++events_seen;
  serial_put("event ");
  serial_put(event_name(code));
  serial_put(" (");
  serial_put(severity_name(severity));
  serial_put(", ");
  serial_put_hex(code, 4);
  serial_put("h) record");
  for (i = 0; i < record->length && i < sizeof *record; ++i) {
    serial_put(" ");
    serial_put_hex(bytes[i], 2);
  }
  if (count + 1 == record->length) {
    for (i = 0; i < count; ++i) {
      const FieldLayout* f = &field_layouts[kinds[i]];
      serial_put(i == 0 ? ": " : ", ");
      serial_put(f->label);
      serial_put(" ");
      if (record->data[i] == 0xFF && f->none[0] != '\0') {
        serial_put(f->none);
      } else if (f->base == 16) {
        serial_put_hex(record->data[i], 2);
        serial_put("h");
      } else {
        serial_put_decimal(record->data[i]);
      }
    }
  }
  serial_put("\n");
}

/* A board would pass over a link it does not use; this one takes every link and says so. */
static uint8_t HTFABRIC_CDECL skip_no_link(uint8_t node, uint8_t link) {
  serial_put("skip_link: node ");
  serial_put_decimal(node);
  serial_put(", link ");
  serial_put_decimal(link);
  serial_put(": used\n");
  return 0;
}

static const PlatformConfig platform_config = {
    .topologies = 0, /* the built-in topology list */
    .bus_first = 0x00,
    .bus_limit = 0xFF,
    .bus_step = 0x40,
    .skip_link = skip_no_link,
    .notify_event = print_event, /* every hook left out is NULL: the built-in behaviour */
};

/* What the module's own processor tests will find on this processor. */
static void report_processor(void) {
  uint32_t eax = CPUID_ADDRESS_SIZES, ebx, ecx = 0, edx;
  uint32_t low, high;
  __asm__ __volatile__("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
  serial_put("cpuid 80000008h: ecx ");
  serial_put_hex(ecx, 8);
  serial_put((ecx >> CPUID_EXTENDED_CONFIG_SHIFT & 0xFFu) != 0
                 ? "h, extended configuration registers: the module sets MSR C001001Fh bit 46\n"
                 : "h, no extended configuration registers: no MSR access but 1Bh\n");
  __asm__ __volatile__("rdmsr" : "=a"(low), "=d"(high) : "c"(MSR_APIC_BASE));
  (void)high;
  serial_put((low & APIC_BASE_BOOTSTRAP) != 0 ? "msr 1Bh: bootstrap processor\n"
                                              : "msr 1Bh: not the bootstrap processor\n");
}

__attribute__((noreturn)) void boot_main(uint32_t loader_magic);

void boot_main(uint32_t loader_magic) {
  serial_init();
  install_fault_table();
  serial_put("htfabric boot example\n");
  serial_put(loader_magic == MULTIBOOT_LOADER_MAGIC ? "multiboot: entered by a multiboot loader\n"
                                                    : "multiboot: unknown loader\n");
  report_processor();

  serial_put("fabric_init: start\n");
  fabric_init(&platform_config);
  serial_put("fabric_init: returned, ");
  serial_put_decimal(events_seen);
  serial_put(events_seen == 1 ? " event\n" : " events\n");
  exit_qemu(EXIT_DONE);
}
