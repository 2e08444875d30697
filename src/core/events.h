// Raising an event: build the record in the raising operation's frame and hand it to the
// platform's notify_event hook when one is installed. Nothing depends on the hook.
#pragma once

#include <stdint.h>

#include "core/fabric_state.h"

namespace htfabric {

// Total record length (length byte included) of each event in the catalogue; 0 for an unknown code.
uint8_t event_record_length(uint32_t code);

// Raises `code` with the given record fields (bytes 1 onward); the length byte is count + 1.
void raise_event(const PlatformConfig* config, uint32_t severity, uint32_t code,
                 const uint8_t* fields, uint8_t count);

// Conveniences for the usual field counts.
inline void raise_event(const FabricState* state, uint32_t severity, uint32_t code, uint8_t a) {
  const uint8_t f[] = {a};
  raise_event(state->config, severity, code, f, 1);
}
inline void raise_event(const FabricState* state, uint32_t severity, uint32_t code, uint8_t a,
                        uint8_t b) {
  const uint8_t f[] = {a, b};
  raise_event(state->config, severity, code, f, 2);
}
inline void raise_event(const FabricState* state, uint32_t severity, uint32_t code, uint8_t a,
                        uint8_t b, uint8_t c) {
  const uint8_t f[] = {a, b, c};
  raise_event(state->config, severity, code, f, 3);
}
inline void raise_event(const FabricState* state, uint32_t severity, uint32_t code, uint8_t a,
                        uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t f[] = {a, b, c, d};
  raise_event(state->config, severity, code, f, 4);
}
inline void raise_event(const FabricState* state, uint32_t severity, uint32_t code, uint8_t a,
                        uint8_t b, uint8_t c, uint8_t d, uint8_t e) {
  const uint8_t f[] = {a, b, c, d, e};
  raise_event(state->config, severity, code, f, 5);
}

}  // namespace htfabric
