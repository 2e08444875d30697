/* Writes the reference tables of the firmware guide from the public header itself: the
 * PlatformConfig layout as the 32-bit firmware compiler lays it out (this program is built with
 * -m32), and every event's record as the header's catalogue lists it. The guide holds them
 * between two marker lines; this program prints them, checks the guide against them, or writes
 * them into the guide:
 *
 *   firmware_doc_tables                 print the tables
 *   firmware_doc_tables --check FILE    exit 1 when FILE's tables differ from the header's
 *   firmware_doc_tables --write FILE    replace FILE's tables with the header's */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/htfabric.h"

/* Both markers end in a newline that takes part in the search, so a guide whose marker lines end
   in CR LF would not match. */
#define BEGIN_MARKER "<!-- begin: tables written by tools/firmware_doc_tables.c -->\n"
#define END_MARKER "<!-- end: tables written by tools/firmware_doc_tables.c -->\n"

typedef struct {
  const char* name;
  size_t offset;
  size_t size;
  const char* type;
} LayoutField;

/* The sizeof operand is never evaluated, so the null pointer is not dereferenced. The type text is
   typed by hand, and no check compares it with the header. */
#define LAYOUT_FIELD(field, type) \
  { #field, offsetof(PlatformConfig, field), sizeof(((PlatformConfig*)0)->field), type }

/* The entries must stand in the order of the struct's members, because write_tables adds up their
   sizes and compares each offset with the sum. */
static const LayoutField layout[] = {
    LAYOUT_FIELD(topologies, "`const TopologyGraph* const*`"),
    LAYOUT_FIELD(bus_first, "`uint8_t`"),
    LAYOUT_FIELD(bus_limit, "`uint8_t`"),
    LAYOUT_FIELD(bus_step, "`uint8_t`"),
    LAYOUT_FIELD(skip_link, "`SkipLinkHook`"),
    LAYOUT_FIELD(assign_bus_numbers, "`AssignBusNumbersHook`"),
    LAYOUT_FIELD(manual_chain_list, "`ManualChainListHook`"),
    LAYOUT_FIELD(override_device_caps, "`OverrideDeviceCapsHook`"),
    LAYOUT_FIELD(limit_processor_link, "`LimitProcessorLinkHook`"),
    LAYOUT_FIELD(limit_io_link, "`LimitIoLinkHook`"),
    LAYOUT_FIELD(skip_regang, "`SkipRegangHook`"),
    LAYOUT_FIELD(custom_traffic, "`CustomTrafficHook`"),
    LAYOUT_FIELD(custom_buffers, "`CustomBuffersHook`"),
    LAYOUT_FIELD(override_io_port, "`OverrideIoPortHook`"),
    LAYOUT_FIELD(override_processor_port, "`OverrideProcessorPortHook`"),
    LAYOUT_FIELD(notify_event, "`NotifyEventHook`"),
};

typedef struct {
  const char* label;
  int base;
  /* An empty string means the field has no FFh meaning to print. */
  const char* none;
} FieldInfo;

/* Indexed by field kind, so the catalogue may list the kinds in any order. */
static const FieldInfo field_info[] = {
#define FIELD_INFO(kind, label, base, none) [kind] = {label, base, none},
    HTFABRIC_EVENT_FIELDS(FIELD_INFO)
#undef FIELD_INFO
};

typedef struct {
  const char* name;
  unsigned code;
  const char* severity;
  const unsigned char* fields;
  size_t count;
} EventInfo;

/* Gives each event a byte array of its own, so that sizeof in the events table yields the number
   of fields. */
#define EVENT_FIELDS(name, code, severity, ...) \
  static const unsigned char fields_of_##name[] = {__VA_ARGS__};
HTFABRIC_EVENTS(EVENT_FIELDS)
#undef EVENT_FIELDS

static const EventInfo events[] = {
#define EVENT_INFO(name, code, severity, ...) \
  {#name, code, #severity, fields_of_##name, sizeof fields_of_##name},
    HTFABRIC_EVENTS(EVENT_INFO)
#undef EVENT_INFO
};

/* A growing string. The length leaves out the terminating zero, while the capacity has to hold it. */
typedef struct {
  char* text;
  size_t length;
  size_t capacity;
} Text;

/* Doubling what is needed keeps reallocations rare: ten characters added to an empty Text need 11
   bytes and reserve 22. The string must not lie inside t->text, which realloc may move. */
static void append(Text* t, const char* s) {
  const size_t n = strlen(s);
  if (t->length + n + 1 > t->capacity) {
    t->capacity = 2 * (t->length + n + 1);
    t->text = realloc(t->text, t->capacity);
    if (t->text == NULL) exit(2);
  }
  memcpy(t->text + t->length, s, n + 1);
  t->length += n;
}

/* The format must hold exactly one unsigned long conversion, and the result must fit in 63
   characters, as snprintf cuts off the rest. */
static void appendf_number(Text* t, const char* format, unsigned long value) {
  char buf[64];
  snprintf(buf, sizeof buf, format, value);
  append(t, buf);
}

/* Appends the tables; 0 when the header's layout has a gap or a field this list does not name. */
static int write_tables(Text* t) {
  size_t i;
  size_t expected = 0;
  append(t, BEGIN_MARKER);
  append(t, "\n### `PlatformConfig` layout\n\n");
  append(t, "Byte-packed, as the 32-bit firmware build lays it out; pointers are 4 bytes.\n\n");
  append(t, "| offset | bytes | field | type |\n|---|---|---|---|\n");
  for (i = 0; i < sizeof layout / sizeof layout[0]; ++i) {
    /* With a 4-byte pointer and three single bytes in front, skip_link has to be at 7. Padding
       that moved it to 8, or a member missing from the list, stops the run here. */
    if (layout[i].offset != expected) return 0;
    expected += layout[i].size;
    appendf_number(t, "| %lu ", (unsigned long)layout[i].offset);
    appendf_number(t, "| %lu | `", (unsigned long)layout[i].size);
    append(t, layout[i].name);
    append(t, "` | ");
    append(t, layout[i].type);
    append(t, " |\n");
  }
  /* A member added at the end of the struct leaves no gap between listed fields, so only the total
     size reveals it. */
  if (expected != sizeof(PlatformConfig)) return 0;
  appendf_number(t, "| | %lu | the whole block | |\n", (unsigned long)sizeof(PlatformConfig));

  append(t, "\n### Event records\n\n");
  append(t,
         "Byte 0 of a record is its length, the length byte included; the fields follow in "
         "this order.\n\n");
  append(t, "| code | event | severity | 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 |\n");
  append(t, "|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (i = 0; i < sizeof events / sizeof events[0]; ++i) {
    size_t f;
    appendf_number(t, "| %04lXh | `", (unsigned long)events[i].code);
    append(t, events[i].name);
    append(t, "` | `");
    append(t, events[i].severity);
    /* The added one is the length byte itself, so an event with three fields shows 4 in column 0. */
    appendf_number(t, "` | %lu", (unsigned long)(events[i].count + 1));
    /* A record holds at most seven fields after its length byte. */
    for (f = 0; f < sizeof(((EventRecord*)0)->data); ++f) {
      append(t, " | ");
      /* Columns past the event's last field stay empty but still get their bar, which keeps the
         rows equally wide. */
      if (f < events[i].count) {
        const FieldInfo* info = &field_info[events[i].fields[f]];
        append(t, info->label);
        if (info->none[0] != '\0') {
          append(t, "; FFh: ");
          append(t, info->none);
        }
      }
    }
    append(t, " |\n");
  }
  append(t, "\n");
  append(t, END_MARKER);
  return 1;
}

static Text read_file(const char* path) {
  Text t = {NULL, 0, 0};
  char buf[4096];
  size_t n;
  FILE* f = fopen(path, "rb");
  if (f == NULL) {
    perror(path);
    exit(2);
  }
  /* Allocates the text even for an empty file, so that the caller's strstr never gets a null
     pointer. */
  append(&t, "");
  /* One byte of the buffer is kept free for the zero that append needs. */
  while ((n = fread(buf, 1, sizeof buf - 1, f)) > 0) {
    buf[n] = '\0';
    append(&t, buf);
  }
  fclose(f);
  return t;
}

int main(int argc, char** argv) {
  Text tables = {NULL, 0, 0};
  Text doc;
  const char* begin;
  const char* end;
  FILE* out;
  /* Built before the arguments are looked at, so a layout mismatch ends every mode with status 2.
     Status 1 is left to mean only that the guide differs. */
  if (!write_tables(&tables)) {
    fprintf(stderr, "PlatformConfig has a field this program does not list\n");
    return 2;
  }
  if (argc == 1) {
    fputs(tables.text, stdout);
    return 0;
  }
  if (argc != 3 || (strcmp(argv[1], "--check") != 0 && strcmp(argv[1], "--write") != 0)) {
    fprintf(stderr, "usage: %s [--check FILE | --write FILE]\n", argv[0]);
    return 2;
  }
  doc = read_file(argv[2]);
  begin = strstr(doc.text, BEGIN_MARKER);
  /* Searching from the begin marker ignores an end marker that comes before it. A missing marker
     of either kind leaves end null, so one test covers both. */
  end = begin == NULL ? NULL : strstr(begin, END_MARKER);
  if (end == NULL) {
    fprintf(stderr, "%s: no marker lines for the generated tables\n", argv[2]);
    return 2;
  }
  /* Moves past the end marker, since the generated text carries both marker lines too. */
  end += strlen(END_MARKER);
  if (strcmp(argv[1], "--check") == 0) {
    /* Equal lengths are required first, which keeps memcmp inside the guide's own section. */
    if ((size_t)(end - begin) == tables.length && memcmp(begin, tables.text, tables.length) == 0) {
      return 0;
    }
    fprintf(stderr,
            "%s: the generated tables differ from src/core/htfabric.h; rewrite them with\n"
            "  cmake --build --preset default --target firmware_doc_tables_write\n",
            argv[2]);
    return 1;
  }
  /* Opening with "wb" empties the file, so this must come after the whole guide is in memory and
     its markers are found. */
  out = fopen(argv[2], "wb");
  if (out == NULL) {
    perror(argv[2]);
    return 2;
  }
  fwrite(doc.text, 1, (size_t)(begin - doc.text), out);
  fputs(tables.text, out);
  /* The end pointer still points into doc.text, so this writes whatever followed the old tables. */
  fputs(end, out);
  /* Buffered output may reach the disk only on closing, so a failure here counts as a failed
     write. */
  return fclose(out) == 0 ? 0 : 2;
}
