// Raising an event: build the record in the raising operation's frame and hand it to the
// platform's notify_event hook when one is installed. Nothing depends on the hook. The record's
// length and the severity come from the catalogue in the public header, never from the caller.
#pragma once

#include <stdint.h>

#include "core/fabric_state.h"

namespace htfabric {

namespace event_detail {

template <typename... Kinds>
constexpr uint8_t field_count(Kinds...) {
  return static_cast<uint8_t>(sizeof...(Kinds));
}

template <typename T>
inline constexpr bool is_byte = false;
template <>
inline constexpr bool is_byte<uint8_t> = true;

}  // namespace event_detail

// Total record length (length byte included) of each event in the catalogue; 0 for an unknown code.
constexpr uint8_t event_record_length(uint32_t code) {
  switch (code) {
#define HTFABRIC_EVENT_LENGTH_CASE(name, value, severity, ...) \
  case name:                                                   \
    return static_cast<uint8_t>(1 + event_detail::field_count(__VA_ARGS__));
    HTFABRIC_EVENTS(HTFABRIC_EVENT_LENGTH_CASE)
#undef HTFABRIC_EVENT_LENGTH_CASE
    default:
      return 0;
  }
}

// The severity the catalogue gives an event; 0 for an unknown code.
constexpr uint32_t event_severity(uint32_t code) {
  switch (code) {
#define HTFABRIC_EVENT_SEVERITY_CASE(name, value, severity, ...) \
  case name:                                                     \
    return severity;
    HTFABRIC_EVENTS(HTFABRIC_EVENT_SEVERITY_CASE)
#undef HTFABRIC_EVENT_SEVERITY_CASE
    default:
      return 0;
  }
}

// Hands a record of `count` fields (bytes 1 onward) to the hook; the length byte is count + 1.
void raise_event(const PlatformConfig* config, uint32_t severity, uint32_t code,
                 const uint8_t* fields, uint8_t count);

// Raises event Code with its record's fields, bytes 1 onward: exactly as many as the catalogue
// lists, each a byte, checked when the call is compiled.
template <uint32_t Code, typename... Fields>
inline void raise_event(const PlatformConfig* config, Fields... fields) {
  static_assert(event_record_length(Code) != 0, "not an event of the catalogue");
  static_assert(sizeof...(Fields) + 1 == event_record_length(Code),
                "the catalogue's record has another number of fields");
  static_assert((event_detail::is_byte<Fields> && ...), "record fields are bytes");
  static_assert(sizeof...(Fields) <= sizeof(EventRecord::data), "the record holds the fields");
  const uint8_t f[] = {fields...};
  raise_event(config, event_severity(Code), Code, f, static_cast<uint8_t>(sizeof...(Fields)));
}

template <uint32_t Code, typename... Fields>
inline void raise_event(const FabricState* state, Fields... fields) {
  raise_event<Code>(state->config, fields...);
}

}  // namespace htfabric
