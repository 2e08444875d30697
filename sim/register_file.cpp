/*
 * Builds the table behind a register file and brings registers back to their reset values.
 * Defining a row stores it and points rule_ at it, which is how a later write finds the masks of
 * its register. Rows belong before any software access, because defining one also overwrites the
 * register's current value.
 */
#include "sim/register_file.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

RegisterFile::RegisterFile(uint32_t bytes)
    : values_(bytes / 4, 0), rule_(bytes / 4, 0), written_(bytes / 4, 0) {}

void RegisterFile::define(uint32_t base, const RegisterRow& row) {
  const uint32_t offset = base + row.offset;
  if (offset >= size() || (offset & 3) != 0) {
    throw std::logic_error("register row outside its register file");
  }
  RegisterRow r = row;
  r.offset = static_cast<uint16_t>(offset);
  r.read_only |= r.write_one_to_clear;
  const uint32_t i = offset >> 2;
  if (rule_[i] != 0) {
    rows_[rule_[i] - 1] = r;
  } else {
    rows_.push_back(r);
    rule_[i] = static_cast<uint16_t>(rows_.size());
  }
  values_[i] = r.reset;
}

void RegisterFile::define(uint32_t base, const std::vector<RegisterRow>& rows) {
  for (const RegisterRow& r : rows) define(base, r);
}

void RegisterFile::set_reset_value(uint32_t offset, uint32_t value) {
  const uint32_t i = offset >> 2;
  if (rule_[i] != 0) {
    rows_[rule_[i] - 1].reset = value;
    values_[i] = value;
    return;
  }
  // A register without a row gets one with empty masks, so it stays fully writable and reset()
  // restores this value instead of 0.
  define(0, RegisterRow{static_cast<uint16_t>(offset), value, 0, 0});
}

void RegisterFile::reset() {
  std::fill(values_.begin(), values_.end(), 0u);
  std::fill(written_.begin(), written_.end(), uint8_t{0});
  for (const RegisterRow& r : rows_) values_[r.offset >> 2] = r.reset;
}

uint32_t RegisterFile::reset_value(uint32_t offset) const {
  const uint16_t rule = rule_[offset >> 2];
  return rule == 0 ? 0 : rows_[rule - 1].reset;
}

}  // namespace sim
