#include "core/events.h"

#include "core/platform_hooks.h"
#include "hw/bits.h"

namespace htfabric {

uint8_t event_record_length(uint32_t code) {
  switch (code) {
    case EV_TOPOLOGY_UNMATCHED:
      return 2;
    case EV_LINK_TABLE_FULL:
      return 6;
    case EV_INCOMPATIBLE_NODE:
      return 4;
    case EV_NODE_DISCOVERED:
      return 4;
    case EV_NODE_CAPACITY:
      return 5;
    case EV_UNIT_IDS_EXHAUSTED:
      return 6;
    case EV_CHAIN_TABLE_FULL:
      return 5;
    case EV_BUS_NUMBERS_EXHAUSTED:
      return 4;
    case EV_BUS_MAPS_EXHAUSTED:
      return 3;
    case EV_UNIT_ID_REJECTED:
      return 5;
    case EV_CHAIN_DEPTH:
      return 4;
    case EV_RETRY_CAP_MISSING:
      return 4;
    case EV_GEN3_CAP_MISSING:
      return 4;
    case EV_LINK_FAILURE:
      return 3;
    case EV_LINK_CRC_ERROR:
      return 4;
    default:
      return 0;
  }
}

void raise_event(const PlatformConfig* config, uint32_t severity, uint32_t code,
                 const uint8_t* fields, uint8_t count) {
  EventRecord record;
  byte_fill(&record, 0, sizeof record);
  if (count > sizeof record.data) count = sizeof record.data;
  record.length = static_cast<uint8_t>(count + 1);
  byte_copy(record.data, fields, count);
  hook_notify_event(config, severity, code, &record);
}

}  // namespace htfabric
