/*
 * Turns the event, severity and field lists of core/htfabric.h into lookup tables by expanding
 * their macros. event_catalogue() builds a vector of EventInfo on its first call, and the lookups
 * by code and by name scan it in order. decode_event_record() finds the entry for a code and pairs
 * its fields with the record bytes after the length byte.
 */
#include "cli/event_catalogue.h"

#include <cstdio>

#include "core/htfabric.h"

namespace htfabric::cli {

namespace {

EventField field(uint8_t kind) {
  switch (kind) {
#define HTFABRIC_FIELD_CASE(k, label, base, none) \
  case k:                                         \
    return {label, base, none};
    HTFABRIC_EVENT_FIELDS(HTFABRIC_FIELD_CASE)
#undef HTFABRIC_FIELD_CASE
  }
  // A kind outside the header's list is shown as a plain hexadecimal byte, and its FFh has no
  // special meaning.
  return {"byte", 16, ""};
}

template <typename... Kinds>
std::vector<EventField> fields(Kinds... kinds) {
  // The braces keep the arguments in order, so field i describes record byte i + 1.
  return {field(static_cast<uint8_t>(kinds))...};
}

}  // namespace

const std::vector<EventInfo>& event_catalogue() {
  // Built once and kept for the life of the program, so the pointers find_event() hands out stay
  // valid.
  static const std::vector<EventInfo> catalogue = {
#define HTFABRIC_EVENT_ENTRY(name, code, severity, ...) \
  {name, #name, severity, fields(__VA_ARGS__)},
      HTFABRIC_EVENTS(HTFABRIC_EVENT_ENTRY)
#undef HTFABRIC_EVENT_ENTRY
  };
  return catalogue;
}

const EventInfo* find_event(uint32_t code) {
  for (const auto& e : event_catalogue()) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

std::optional<uint32_t> event_code(std::string_view name) {
  for (const auto& e : event_catalogue()) {
    if (name == e.name) return e.code;
  }
  return std::nullopt;
}

std::string event_name(uint32_t code) {
  if (const EventInfo* e = find_event(code)) return e->name;
  char buf[32];
  std::snprintf(buf, sizeof buf, "event %04Xh", code);
  return buf;
}

std::string severity_name(uint32_t severity) {
  switch (severity) {
#define HTFABRIC_SEVERITY_CASE(name, value) \
  case name:                                \
    return #name;
    HTFABRIC_SEVERITIES(HTFABRIC_SEVERITY_CASE)
#undef HTFABRIC_SEVERITY_CASE
    default:
      return "severity " + std::to_string(severity);
  }
}

std::string severity_label(uint32_t severity) {
  constexpr std::string_view prefix = "SEV_";
  const std::string name = severity_name(severity);
  if (name.starts_with(prefix)) return name.substr(prefix.size());
  // An unnamed severity 9 comes back from severity_name() as "severity 9", which lacks the prefix,
  // and becomes "SEV 9" here.
  return "SEV " + std::to_string(severity);
}

namespace {

std::string hex2(uint8_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", v);
  return buf;
}

std::string field_value(const EventField& f, uint8_t v) {
  // This test comes before the base is looked at, so FFh reads as its meaning in hexadecimal and
  // decimal fields alike.
  if (v == 0xFF && f.none[0] != '\0') return f.none;
  if (f.base == 16) return hex2(v);
  return std::to_string(v);
}

}  // namespace

std::string decode_event_record(uint32_t code, const std::vector<uint8_t>& record) {
  const EventInfo* info = find_event(code);
  // The length byte counts itself: an event with two fields needs a record of three bytes whose
  // first byte is 3. This also guarantees that record[i + 1] below stays in range.
  const bool layout_known = info != nullptr && !record.empty() &&
                            record[0] == info->fields.size() + 1 &&
                            record.size() == info->fields.size() + 1;
  std::string out;
  if (!layout_known) {
    out = "record";
    for (uint8_t b : record) out += " " + hex2(b);
    return out;
  }
  for (size_t i = 0; i < info->fields.size(); ++i) {
    if (i) out += ", ";
    out += info->fields[i].label;
    out += ' ';
    out += field_value(info->fields[i], record[i + 1]);
  }
  return out;
}

}  // namespace htfabric::cli
