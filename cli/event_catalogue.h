// The module's events by name, severity and record layout, for reading board files (which name
// expected events) and for decoding the records a run produced. Everything here is read from the
// catalogue lists of the public header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace htfabric::cli {

// One byte of a record, as the public header's catalogue describes it.
struct EventField {
  const char* label;  // "node", "next bus"
  int base;           // 10 or 16: how the byte is shown
  const char* none;   // what FFh stands for ("none (no device)"), or "" when it is just a value
};

// The public header's catalogue, entry by entry.
struct EventInfo {
  uint32_t code;
  const char* name;                // "EV_NODE_DISCOVERED"
  uint32_t severity;               // the severity the module raises it with
  std::vector<EventField> fields;  // record bytes 1 onward, in order
};

const std::vector<EventInfo>& event_catalogue();
const EventInfo* find_event(uint32_t code);
std::optional<uint32_t> event_code(std::string_view name);

// "EV_NODE_DISCOVERED", or "event 1234h" for a code the catalogue does not hold.
std::string event_name(uint32_t code);
// "SEV_INFO", or "severity N".
std::string severity_name(uint32_t severity);
// "INFO", "ERROR": the short form for the text report.
std::string severity_label(uint32_t severity);

// "node 0, link 1, new node 1": the record's fields after the length byte, named; a record whose
// length byte disagrees with the catalogue is shown byte by byte.
std::string decode_event_record(uint32_t code, const std::vector<uint8_t>& record);

}  // namespace htfabric::cli
