// A declarative register file: each register that is not a plain zero-reset read/write dword is
// described once by a table row (reset value, read-only bits, write-one-to-clear bits), and one
// write rule serves every register. Reset walks the rows.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// One row of a register block's table. `offset` is a byte offset within the block.
struct RegisterRow {
  uint16_t offset = 0;
  uint32_t reset = 0;
  uint32_t read_only = 0;
  uint32_t write_one_to_clear = 0;  // cleared by writing 1; must also be read-only for writes
};

class RegisterFile {
 public:
  explicit RegisterFile(uint32_t bytes);

  // Declares the rows of one block starting at byte `base`; a row for a register that already has
  // one replaces it. A write-one-to-clear bit is never plainly writable: it is made read-only.
  void define(uint32_t base, const std::vector<RegisterRow>& rows);
  void define(uint32_t base, const RegisterRow& row);
  // Raw override of one register's reset value, keeping its masks.
  void set_reset_value(uint32_t offset, uint32_t value);

  // Every register back to its reset value; the written marks are cleared.
  void reset();

  uint32_t read(uint32_t offset) const { return values_[offset >> 2]; }
  // A write by software: new = (val & ~ro) | (old & ro), then new &= ~(val & w1c).
  void write(uint32_t offset, uint32_t value) {
    const uint32_t i = offset >> 2;
    written_[i] = 1;
    const uint16_t rule = rule_[i];
    if (rule == 0) {
      values_[i] = value;
      return;
    }
    const RegisterRow& r = rows_[rule - 1];
    uint32_t v = (value & ~r.read_only) | (values_[i] & r.read_only);
    v &= ~(value & r.write_one_to_clear);
    values_[i] = v;
  }
  // A change made by the hardware itself (or a debugger): no masks, not marked as written.
  void poke(uint32_t offset, uint32_t value) { values_[offset >> 2] = value; }

  uint32_t reset_value(uint32_t offset) const;
  bool was_written(uint32_t offset) const { return written_[offset >> 2] != 0; }
  uint32_t size() const { return static_cast<uint32_t>(values_.size() * 4); }

 private:
  std::vector<uint32_t> values_;
  std::vector<uint16_t> rule_;     // 0: plain register that resets to 0; else 1 + index into rows_
  std::vector<RegisterRow> rows_;  // offsets here are absolute byte offsets in the file
  std::vector<uint8_t> written_;
};

}  // namespace sim
