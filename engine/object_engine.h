// Runs the firmware object itself, instruction by instruction, in an x86 emulator (Unicorn, 32-bit
// protected mode, flat segments). What the emulated processor does at the platform's seam is
// served by the host's platform layer, so that the object meets exactly the machine that a host
// run of the module meets:
//   - IN and OUT of ports CF8h and CFCh (32 bits) go to platform_port_in32 / platform_port_out32;
//   - CPUID goes to platform_cpuid;
//   - the RDMSR of platform_msr_read and the WRMSR of platform_msr_write (the emulator cannot hook
//     these as instructions, so code hooks at their two addresses serve them and step over them)
//     go to platform_msr_read / platform_msr_write;
//   - every hook of the PlatformConfig is a small stub in emulated memory; a call of it is served
//     by the host PlatformConfig's own hook, with the cdecl arguments read from the emulated stack
//     and the pointed-to values copied in and out;
//   - reaching platform_halt stops the emulator; the caller then calls the host platform_halt.
// Any other port, or a system instruction the engine does not serve, stops the run with a report.
//
// One engine is one emulated processor with its memory; it is reused from run to run (memory and
// registers are put back each time) and belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/htfabric.h"
#include "engine/firmware_image.h"

namespace htfabric::engine {

constexpr uint64_t DEFAULT_INSTRUCTION_BUDGET = 100'000'000;

enum class Stop : uint8_t {
  Returned,             // the called function returned
  Halted,               // platform_halt was reached; `halt_address` is its argument
  InstructionBudget,    // more instructions than the budget
  MemoryFault,          // an access to memory that is not there, or not allowed
  InvalidInstruction,   // bytes the processor cannot execute, or a processor exception
  UnservedPort,         // IN or OUT of a port other than CF8h/CFCh, or not 32 bits wide
  UnservedInstruction,  // a system instruction the engine does not serve
  PlatformTooLarge,     // the PlatformConfig's lists do not fit the engine's memory (not run)
};

// "returned", "halted", "instruction-budget", "memory-fault", "invalid-instruction",
// "unserved-port", "unserved-instruction", "platform-too-large".
const char* stop_name(Stop stop);

struct ObjectRun {
  Stop stop = Stop::Returned;
  uint32_t halt_address = 0;
  // Where the run stopped (every stop but Returned): the instruction itself for a halt, a refused
  // instruction, an invalid opcode, the budget and a port (when its block holds one instruction
  // of that direction); for a memory fault or a processor exception the first instruction of the
  // straight-line block it happened in, as the emulator keeps EIP per translated block.
  uint32_t eip = 0;
  // Instructions the object executed, up to (not including) the halt primitive.
  uint64_t instructions = 0;
  // Deepest stack the run used: from the slot of the entry's return address (included) down to
  // the lowest byte the object wrote, as found on a painted stack. Return addresses the object
  // pushes to call a platform hook belong to the hook's frame and are not counted.
  uint32_t stack_bytes = 0;
  std::string message;  // one sentence for every stop but Returned and Halted

  bool failed() const { return stop != Stop::Returned && stop != Stop::Halted; }
};

class ObjectEngine {
 public:
  explicit ObjectEngine(const FirmwareImage& image = shipped_firmware_image(),
                        uint64_t instruction_budget = DEFAULT_INSTRUCTION_BUDGET);
  ~ObjectEngine();
  ObjectEngine(const ObjectEngine&) = delete;
  ObjectEngine& operator=(const ObjectEngine&) = delete;

  // fabric_init(config) of the object, `config` being the host block whose hooks answer the
  // emulated calls (NULL passes a NULL pointer). Must run while a simulated machine is the
  // platform (inside sim::Machine::run). A halt is returned, not carried out: see run_on_machine.
  ObjectRun run_fabric_init(const PlatformConfig* config);
  // As run_fabric_init, for another entry of the object that takes the PlatformConfig as its one
  // argument (fabric_init_checked), by address.
  ObjectRun run_entry(uint32_t address, const PlatformConfig* config);

  // Any function of the object by address, with 32-bit cdecl arguments. Arguments that point to
  // memory can use scratch_address(): 256 writable bytes, zeroed for each run.
  ObjectRun run_function(uint32_t address, const std::vector<uint32_t>& arguments,
                         const PlatformConfig* config = nullptr);
  uint32_t scratch_address() const;
  uint32_t read_scratch32(uint32_t offset) const;

  const FirmwareImage& image() const;
  void set_instruction_budget(uint64_t budget);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace htfabric::engine
