#include "cli/event_catalogue.h"

#include <cstdio>

#include "core/htfabric.h"

namespace htfabric::cli {

const std::vector<EventInfo>& event_catalogue() {
  static const std::vector<EventInfo> catalogue = {
      {EV_TOPOLOGY_UNMATCHED, "EV_TOPOLOGY_UNMATCHED", SEV_ERROR, {"last node"}},
      {EV_LINK_TABLE_FULL,
       "EV_LINK_TABLE_FULL",
       SEV_ERROR,
       {"node", "link", "far node", "last node", "max links"}},
      {EV_INCOMPATIBLE_NODE, "EV_INCOMPATIBLE_NODE", SEV_ERROR, {"node", "link", "last node"}},
      {EV_NODE_DISCOVERED, "EV_NODE_DISCOVERED", SEV_INFO, {"node", "link", "new node"}},
      {EV_NODE_CAPACITY,
       "EV_NODE_CAPACITY",
       SEV_ERROR,
       {"node", "link", "node limit", "last node"}},
      {EV_UNIT_IDS_EXHAUSTED,
       "EV_UNIT_IDS_EXHAUSTED",
       SEV_ERROR,
       {"node", "link", "depth", "next UnitID", "unit count"}},
      {EV_CHAIN_TABLE_FULL,
       "EV_CHAIN_TABLE_FULL",
       SEV_ERROR,
       {"node", "link", "depth", "max links"}},
      {EV_BUS_NUMBERS_EXHAUSTED,
       "EV_BUS_NUMBERS_EXHAUSTED",
       SEV_ERROR,
       {"node", "link", "next bus"}},
      {EV_BUS_MAPS_EXHAUSTED, "EV_BUS_MAPS_EXHAUSTED", SEV_ERROR, {"node", "link"}},
      {EV_UNIT_ID_REJECTED, "EV_UNIT_ID_REJECTED", SEV_ERROR, {"node", "link", "depth", "UnitID"}},
      {EV_CHAIN_DEPTH, "EV_CHAIN_DEPTH", SEV_INFO, {"node", "link", "last depth"}},
      {EV_RETRY_CAP_MISSING, "EV_RETRY_CAP_MISSING", SEV_WARNING, {"node", "host link", "depth"}},
      {EV_GEN3_CAP_MISSING, "EV_GEN3_CAP_MISSING", SEV_WARNING, {"node", "host link", "depth"}},
      {EV_LINK_FAILURE, "EV_LINK_FAILURE", SEV_FAULT, {"node", "link"}},
      {EV_LINK_CRC_ERROR, "EV_LINK_CRC_ERROR", SEV_FAULT, {"node", "link", "CRC flags"}},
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
    case SEV_ERROR:
      return "SEV_ERROR";
    case SEV_FAULT:
      return "SEV_FAULT";
    case SEV_WARNING:
      return "SEV_WARNING";
    case SEV_INFO:
      return "SEV_INFO";
    default:
      return "severity " + std::to_string(severity);
  }
}

std::string severity_label(uint32_t severity) {
  switch (severity) {
    case SEV_ERROR:
      return "ERROR";
    case SEV_FAULT:
      return "FAULT";
    case SEV_WARNING:
      return "WARNING";
    case SEV_INFO:
      return "INFO";
    default:
      return "SEV " + std::to_string(severity);
  }
}

namespace {

std::string hex2(uint8_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", v);
  return buf;
}

// Bytes that mean "none" in a record are shown as such rather than as a number.
std::string field_value(uint32_t code, const std::string& field, uint8_t v) {
  if (v == 0xFF && field == "link" && code == EV_INCOMPATIBLE_NODE) return "none (node 0 itself)";
  if (v == 0xFF && field == "last depth") return "none (no device)";
  if (field == "next bus") return hex2(v);
  if (field == "CRC flags") return hex2(v);
  return std::to_string(v);
}

}  // namespace

std::string decode_event_record(uint32_t code, const std::vector<uint8_t>& record) {
  const EventInfo* info = find_event(code);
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
    out += info->fields[i];
    out += ' ';
    out += field_value(code, info->fields[i], record[i + 1]);
  }
  return out;
}

}  // namespace htfabric::cli
