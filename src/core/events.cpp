#include "core/events.h"

#include "hw/bits.h"

namespace htfabric {

void raise_event(const PlatformConfig* config, uint32_t severity, uint32_t code,
                 const uint8_t* fields, uint8_t count) {
  if (config == nullptr || config->notify_event == nullptr) return;
  EventRecord record;
  byte_fill(&record, 0, sizeof record);
  if (count > sizeof record.data) count = sizeof record.data;
  record.length = static_cast<uint8_t>(count + 1);
  byte_copy(record.data, fields, count);
  config->notify_event(severity, code, &record);
}

}  // namespace htfabric
