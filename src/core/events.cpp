/*
 * Packs an event's field bytes into a zeroed, length-prefixed record, so unused bytes reach the
 * platform hook as zero.
 */
#include "core/events.h"

#include "core/platform_hooks.h"
#include "hw/bits.h"

namespace htfabric {

void raise_event(const PlatformConfig* config, uint32_t severity, uint32_t code,
                 const uint8_t* fields, uint8_t count) {
  EventRecord record;
  byte_fill(&record, 0, sizeof record);
  // Clamped before the length is set, so the length byte matches the bytes copied.
  if (count > sizeof record.data) count = sizeof record.data;
  record.length = static_cast<uint8_t>(count + 1);
  byte_copy(record.data, fields, count);
  hook_notify_event(config, severity, code, &record);
}

}  // namespace htfabric
