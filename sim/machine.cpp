// The machine's public face: runs, calls, and the debugger's view of its registers.
#include <stdexcept>

#include "hw/cpu_registers.h"
#include "hw/node_registers.h"
#include "sim/machine_impl.h"

namespace sim {
namespace {

// Makes a machine current on this thread for the scope, and restores the previous one.
class CurrentMachine {
 public:
  // The previous machine is saved before the new one is set, so scopes can nest and unwind in
  // reverse order.
  explicit CurrentMachine(Machine::Impl* m) : previous_(current_machine_or_null()) {
    set_current_machine(m);
  }
  ~CurrentMachine() { set_current_machine(previous_); }
  // A copy would restore the previous machine a second time, possibly after another scope had
  // begun.
  CurrentMachine(const CurrentMachine&) = delete;
  CurrentMachine& operator=(const CurrentMachine&) = delete;

 private:
  Machine::Impl* previous_;
};

}  // namespace

// Clears the records of the last run or call but leaves the registers alone, so what was
// programmed carries over until something resets it.
void Machine::Impl::begin(const HookOverrides* with) {
  trace.clear();
  events.clear();
  skipped_links.clear();
  unexpected.clear();
  config_accesses = 0;
  next_fault = 0;
  halt_address = 0;
  overrides = with;
  // Built afresh each time, because the set of installed hooks depends on this run's overrides.
  build_platform_config(&run_config, with);
}

Machine::Machine(Board board, MachineOptions options)
    : impl_(std::make_unique<Impl>(std::move(board), options)) {}

Machine::~Machine() = default;

RunResult Machine::run(const HookOverrides& overrides) {
  return run(overrides, [](const PlatformConfig* config) { fabric_init(config); });
}

// Runs the entry with this run's config and turns a halt into an outcome. The machine is current
// only inside the inner block.
RunResult Machine::run(const HookOverrides& overrides,
                       const std::function<void(const PlatformConfig*)>& entry) {
  Impl& m = *impl_;
  m.begin(&overrides);
  RunResult result;
  // Bit 8 of the APIC base register marks the bootstrap processor. It is read before the entry
  // runs, so a change made during the run does not alter the outcome: 0x900 & 0x100 is nonzero,
  // 0x800 & 0x100 is zero.
  const bool bootstrap = (m.msr_apic_base & 0x100u) != 0;
  {
    CurrentMachine current(&m);
    std::jmp_buf jump;
    m.halt_jump = &jump;
    // setjmp returns 0 at first and nonzero when a halt jumps back here. The jump lands inside the
    // scope of `current`, so the previous machine is still restored.
    if (setjmp(jump) == 0) {
      entry(&m.run_config);
      result.outcome = bootstrap ? Outcome::Completed : Outcome::NotBootstrap;
    } else {
      result.outcome = Outcome::Halted;
      // begin() zeroed this address, so it belongs to this run.
      result.halt_address = m.halt_address;
    }
    // The buffer lives on this stack frame, so the pointer must not outlast it.
    m.halt_jump = nullptr;
  }
  // The overrides belong to the caller and may be gone once run() returns.
  m.overrides = nullptr;
  // These are copies, so the result keeps its values when a later run clears the machine's lists.
  result.events = m.events;
  result.skipped_links = m.skipped_links;
  result.config_accesses = m.config_accesses;
  return result;
}

// Runs any function against the machine with no overrides, so hooks answer from the board. The
// bootstrap bit is not consulted: the outcome is Completed or Halted.
Outcome Machine::call(const std::function<void()>& fn) {
  Impl& m = *impl_;
  m.begin(nullptr);
  CurrentMachine current(&m);
  std::jmp_buf jump;
  m.halt_jump = &jump;
  // Set before setjmp and changed only after the jump back, so its value is well defined on both
  // paths.
  Outcome outcome = Outcome::Completed;
  if (setjmp(jump) == 0) {
    try {
      fn();
    } catch (...) {
      // An exception leaves this frame too, so the jump pointer is cleared before it travels on.
      m.halt_jump = nullptr;
      throw;
    }
  } else {
    outcome = Outcome::Halted;
  }
  m.halt_jump = nullptr;
  return outcome;
}

void Machine::reset() {
  impl_->reset();
}

// This config is separate from the run_config that begin() rebuilds, so the overrides of a run do
// not appear in it.
const PlatformConfig* Machine::platform_config() {
  return &impl_->board_config;
}

const Board& Machine::board() const {
  return impl_->board;
}
int Machine::processor_count() const {
  return static_cast<int>(impl_->processors.size());
}

namespace {

// Throws for a negative or too large position, which spares the register accessors a check of
// their own.
const ProcessorState& processor_at(const Machine::Impl& m, int position) {
  if (position < 0 || position >= static_cast<int>(m.processors.size())) {
    throw std::out_of_range("no processor at position " + std::to_string(position));
  }
  return m.processors[position];
}

uint32_t checked_offset(uint8_t function, uint16_t offset) {
  // Registers are 32 bits wide, so the offset must be a multiple of 4: 0x60 passes, while 0x62
  // leaves 2 in the low bits and throws.
  if (function >= PROCESSOR_FUNCTIONS || offset >= FUNCTION_BYTES || (offset & 3) != 0) {
    throw std::out_of_range("no processor register F" + std::to_string(function) + ":" +
                            std::to_string(offset));
  }
  return processor_offset(function, offset);
}

// Throws for an unknown chain as well as for an index outside it.
const DeviceState& device_at(const Machine::Impl& m, const std::string& chain, int index) {
  auto it = m.chain_index.find(chain);
  if (it == m.chain_index.end()) throw std::out_of_range("no chain named '" + chain + "'");
  const auto& devices = m.chains[it->second].devices;
  if (index < 0 || index >= static_cast<int>(devices.size())) {
    throw std::out_of_range("chain '" + chain + "' has no device " + std::to_string(index));
  }
  return devices[index];
}

uint32_t checked_device_offset(uint16_t offset) {
  if (offset >= FUNCTION_BYTES || (offset & 3) != 0) {
    throw std::out_of_range("no device register " + std::to_string(offset));
  }
  return offset;
}

}  // namespace

uint32_t Machine::reg(int position, uint8_t function, uint16_t offset) const {
  return processor_at(*impl_, position).regs.read(checked_offset(function, offset));
}

void Machine::set_reg(int position, uint8_t function, uint16_t offset, uint32_t value) {
  const uint32_t o = checked_offset(function, offset);
  // Casting away const is allowed because the processors themselves are not const; only the shared
  // lookup returns them so.
  const_cast<ProcessorState&>(processor_at(*impl_, position)).regs.poke(o, value);
  // Routes the machine has remembered may rest on the register just changed.
  impl_->forget_routes();
}

uint32_t Machine::reset_reg(int position, uint8_t function, uint16_t offset) const {
  return processor_at(*impl_, position).regs.reset_value(checked_offset(function, offset));
}

bool Machine::was_written(int position, uint8_t function, uint16_t offset) const {
  return processor_at(*impl_, position).regs.was_written(checked_offset(function, offset));
}

uint8_t Machine::node_number(int position) const {
  // The low three bits give a number from 0 to 7; a register value of 0x13 gives node 3.
  return static_cast<uint8_t>(reg(position, 0, htfabric::node_reg::NODE_ID) & 7u);
}

// If several processors hold the same number, the lowest position wins; -1 means none holds it.
int Machine::position_of_node(uint8_t node) const {
  for (int p = 0; p < processor_count(); ++p) {
    if (node_number(p) == node) return p;
  }
  return -1;
}

std::optional<std::pair<int, uint8_t>> Machine::coherent_far_end(int position, uint8_t link) const {
  // Called only for its range check, so that a bad position throws before lead_on uses it.
  processor_at(*impl_, position);
  const auto [far, far_link] = impl_->lead_on(position, link);
  // A negative position means the link leads to no processor.
  if (far < 0) return std::nullopt;
  return std::pair<int, uint8_t>{far, far_link};
}

// An unknown chain counts as having no devices instead of throwing, unlike the device accessors.
int Machine::device_count(const std::string& chain) const {
  auto it = impl_->chain_index.find(chain);
  if (it == impl_->chain_index.end()) return 0;
  return static_cast<int>(impl_->chains[it->second].devices.size());
}

uint32_t Machine::device_reg(const std::string& chain, int index, uint16_t offset) const {
  return device_at(*impl_, chain, index).regs.read(checked_device_offset(offset));
}

void Machine::set_device_reg(const std::string& chain, int index, uint16_t offset, uint32_t value) {
  const uint32_t o = checked_device_offset(offset);
  const_cast<DeviceState&>(device_at(*impl_, chain, index)).regs.poke(o, value);
}

bool Machine::device_was_written(const std::string& chain, int index, uint16_t offset) const {
  return device_at(*impl_, chain, index).regs.was_written(checked_device_offset(offset));
}

uint8_t Machine::device_unit_id(const std::string& chain, int index) const {
  return device_at(*impl_, chain, index).unit_id();
}

// Returns -1 when the device lacks the capability, but an unknown chain or device throws.
int Machine::device_capability_offset(const std::string& chain, int index,
                                      const std::string& cap) const {
  for (const auto& [name, offset] : device_at(*impl_, chain, index).capability_offsets) {
    if (name == cap) return offset;
  }
  return -1;
}

uint64_t Machine::msr(uint32_t number) const {
  if (number == htfabric::cpu::MSR_APIC_BASE) return impl_->msr_apic_base;
  if (number == htfabric::cpu::MSR_NB_CONFIG) return impl_->msr_nb_config;
  // Any other register reads as 0, which a caller cannot tell from a real zero.
  return 0;
}

// The reference shows the machine's live list, which the next run or call empties; copy it to keep
// it.
const std::vector<Access>& Machine::trace() const {
  return impl_->trace;
}
const std::vector<Event>& Machine::events() const {
  return impl_->events;
}
const std::vector<std::string>& Machine::unexpected() const {
  return impl_->unexpected;
}
uint64_t Machine::config_access_count() const {
  return impl_->config_accesses;
}

}  // namespace sim
