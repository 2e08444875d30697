// The platform primitives served by the simulated machine current on this thread, and what
// processor 0 does with them: the CF8h/CFCh port pair, CPUID, model-specific registers, the halt.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "hw/config_access.h"
#include "hw/cpu_registers.h"
#include "platform/platform.h"
#include "sim/machine_impl.h"

namespace sim {
namespace {

using htfabric::cpu::CONFIG_ADDRESS_PORT;
using htfabric::cpu::CONFIG_DATA_PORT;
using htfabric::cpu::CONFIG_ENABLE;
using htfabric::cpu::CPUID_ADDRESS_SIZES;
using htfabric::cpu::MSR_APIC_BASE;
using htfabric::cpu::MSR_NB_CONFIG;
// Bit 46 of the MSR, bit 14 of its high half.
constexpr uint64_t NB_CONFIG_EXTENDED_CONFIG =
    static_cast<uint64_t>(htfabric::cpu::NB_CONFIG_EXTENDED_CONFIG_HIGH.mask()) << 32;
// ECX bits 19:12 not 0: the processor offers extended register numbers.
constexpr uint32_t CPUID_EXTENDED_CONFIG_SIZE =
    htfabric::cpu::CPUID_EXTENDED_CONFIG_SUPPORT.place(4);

// One slot per thread, so each thread can have its own machine. It is a bare pointer: nothing here
// creates or frees the machine.
thread_local Machine::Impl* t_current = nullptr;

// No leading zeros are written: 0xCFC becomes "CFCh" and 0 becomes "0h".
std::string hex(uint64_t v) {
  std::ostringstream s;
  s << std::hex << std::uppercase << v << "h";
  return s.str();
}

// The ConfigAddress named by a CF8h value, register bits 11:8 taken from bits 27:24.
uint32_t decode_cf8(uint32_t cf8) {
  namespace cpu = htfabric::cpu;
  // The low field counts dwords, hence the shift by 2. A high field of 1 and a low field of 5 give
  // 0x100 | 0x14 = 0x114.
  const auto reg = static_cast<uint16_t>((cpu::CF8_REGISTER_HIGH.get(cf8) << 8) |
                                         (cpu::CF8_REGISTER_LOW.get(cf8) << 2));
  return htfabric::config_address(static_cast<uint8_t>(cpu::CF8_BUS.get(cf8)),
                                  static_cast<uint8_t>(cpu::CF8_DEVICE.get(cf8)),
                                  static_cast<uint8_t>(cpu::CF8_FUNCTION.get(cf8)), reg);
}

}  // namespace

// May return null, for a caller that has to ask without running into the abort in
// current_machine().
Machine::Impl* current_machine_or_null() {
  return t_current;
}
void set_current_machine(Machine::Impl* machine) {
  t_current = machine;
}

Machine::Impl& current_machine() {
  // The extern "C" entry points below all pass through here, so a primitive called with no machine
  // set ends the process with a message instead of dereferencing null.
  if (t_current == nullptr) {
    std::fputs(
        "htfabric simulator: a platform primitive was called while no simulated machine is "
        "current on this thread (use sim::Machine::run or sim::Machine::call)\n",
        stderr);
    std::abort();
  }
  return *t_current;
}

// Turns the indexes of a Claim into the form the trace keeps. Chain and device are filled for a
// device only: a processor's Claim is built with -1 in those places, which must not be used to
// index chains.
Claimant Machine::Impl::claimant(const Claim& c) const {
  Claimant out;
  out.type = c.type;
  out.position = c.position;
  if (c.type == Claimant::Type::Device) {
    out.chain = chains[c.chain].name;
    out.device = c.device;
  }
  return out;
}

// Bus 0 from NODE_DEVICE_BASE upwards belongs to the processors, every other address to the
// chains. The claim is set before the all-ones tests, so the trace can name who took an access
// even when the value read is all ones.
uint32_t Machine::Impl::config_read(uint32_t address, Claim* claim) {
  const uint8_t bus = htfabric::address_bus(address);
  const uint8_t device = htfabric::address_device(address);
  const uint8_t function = htfabric::address_function(address);
  // Keeps a dword-aligned register offset: 0x1A6 becomes 0x1A4.
  const uint32_t reg = address & 0xFFC;
  if (bus == 0 && device >= NODE_DEVICE_BASE) {
    const int position = route_to_node(static_cast<uint8_t>(device - NODE_DEVICE_BASE));
    // A processor whose northbridge does not answer leaves the access a master abort.
    if (position < 0 || !processors[position].answers) return ALL_ONES;
    *claim = Claim{Claimant::Type::Processor, position, -1, -1, function >= PROCESSOR_FUNCTIONS};
    // The processor has claimed the access but has no such function; leaving here keeps the offset
    // computed below inside its functions.
    if (claim->all_ones) return ALL_ONES;
    return processors[position].regs.read(processor_offset(function, static_cast<uint16_t>(reg)));
  }
  *claim = route_to_chain(bus, device);
  // The type must be tested before the next line uses the claim's indexes. Only function 0 of a
  // chain device has registers here.
  if (claim->type == Claimant::Type::None || claim->all_ones || function != 0) return ALL_ONES;
  return chains[claim->chain].devices[claim->device].regs.read(reg);
}

// Takes the same path as config_read. Where a read would give all ones, the write is dropped
// silently, and the claim still tells who took it.
void Machine::Impl::config_write(uint32_t address, uint32_t value, Claim* claim) {
  const uint8_t bus = htfabric::address_bus(address);
  const uint8_t device = htfabric::address_device(address);
  const uint8_t function = htfabric::address_function(address);
  const uint32_t reg = address & 0xFFC;
  if (bus == 0 && device >= NODE_DEVICE_BASE) {
    const int position = route_to_node(static_cast<uint8_t>(device - NODE_DEVICE_BASE));
    if (position < 0 || !processors[position].answers) return;
    *claim = Claim{Claimant::Type::Processor, position, -1, -1, function >= PROCESSOR_FUNCTIONS};
    if (claim->all_ones) return;
    processors[position].regs.write(processor_offset(function, static_cast<uint16_t>(reg)), value);
    // Function 0 (routing table, node number, routing control, links 0 to 3) and function 4 (the
    // second sublinks) steer later accesses; the others never do.
    if (function == htfabric::link_block::SUBLINK0_FUNCTION ||
        function == htfabric::link_block::SUBLINK1_FUNCTION) {
      // Cached routes were walked with the old register values; if kept, they could send the next
      // access where the old setting led.
      forget_routes();
    }
    return;
  }
  *claim = route_to_chain(bus, device);
  if (claim->type == Claimant::Type::None || claim->all_ones || function != 0) return;
  chains[claim->chain].devices[claim->device].regs.write(reg, value);
}

// Uses up the fault list as accesses go by, so index must not fall from one call to the next and
// the list must be in ascending order of access_index. With entries 3, 5, 5, 9 and index 5, the 3
// is passed over, both 5s are considered and the loop stops at 9.
bool Machine::Impl::access_faulted(uint64_t index, bool write) {
  bool struck = false;
  while (next_fault < access_faults.size() && access_faults[next_fault].access_index <= index) {
    const AccessFault& f = access_faults[next_fault];
    // A DropWrite entry strikes only a write, and any other kind only a read. An entry that names
    // this access but the other direction is used up without effect.
    if (f.access_index == index)
      struck = struck || (f.kind == AccessFault::Kind::DropWrite) == write;
    ++next_fault;
  }
  return struck;
}

namespace {

// One access to port CFCh: the configuration read or write named by the latched CF8h value.
uint32_t config_data(Machine::Impl& m, bool write, uint32_t value) {
  // Leaves before the access counter moves, so such an access takes up no fault index and gets no
  // trace entry; it is only noted in unexpected.
  if ((m.cf8 & CONFIG_ENABLE) == 0) {
    m.unexpected.push_back(std::string(write ? "write" : "read") +
                           " of port CFCh while CF8h bit 31 is clear (CF8h = " + hex(m.cf8) + ")");
    return ALL_ONES;
  }
  const bool extended = (m.msr_nb_config & NB_CONFIG_EXTENDED_CONFIG) != 0;
  // The trace records this address, while the access itself uses the one below. With the switch
  // off, software that asks for register 0x1B4 reaches 0x0B4, and the trace still shows 0x1B4.
  const uint32_t meant = decode_cf8(m.cf8);
  // Without the extended-configuration switch the processor ignores CF8h bits 27:24.
  const uint32_t address = extended ? meant : (meant & ~0xF00u);
  // Reads and writes share one counter, and it advances whether or not tracing is on, so a fault
  // index names the same access in both cases.
  const bool faulted = m.access_faulted(m.config_accesses++, write);
  Claim claim;
  // A faulted access does not reach the machine: a read returns this value, a write changes
  // nothing, and the claim stays as constructed. For a write the result is always all ones, and
  // port_out ignores it.
  uint32_t result = ALL_ONES;
  if (!faulted) {
    if (write) {
      m.config_write(address, value, &claim);
    } else {
      result = m.config_read(address, &claim);
    }
  }
  if (m.options.trace) {
    Access a;
    a.kind = write ? AccessKind::ConfigWrite : AccessKind::ConfigRead;
    a.address = meant;
    a.value = write ? value : result;
    a.claimed_by = m.claimant(claim);
    a.extended = extended;
    a.faulted = faulted;
    m.trace.push_back(std::move(a));
  }
  return result;
}

}  // namespace

// Writing the address port only latches the value. It is decoded at each use of the data port, so
// software must set CF8h first and may then access CFCh repeatedly with the same latch.
void Machine::Impl::port_out(uint16_t port, uint32_t value) {
  if (port == CONFIG_ADDRESS_PORT) {
    cf8 = value;
    return;
  }
  if (port == CONFIG_DATA_PORT) {
    config_data(*this, true, value);
    return;
  }
  unexpected.push_back("output of " + hex(value) + " to port " + hex(port));
}

uint32_t Machine::Impl::port_in(uint16_t port) {
  if (port == CONFIG_ADDRESS_PORT) return cf8;
  if (port == CONFIG_DATA_PORT) return config_data(*this, false, 0);
  unexpected.push_back("input from port " + hex(port));
  return ALL_ONES;
}

void Machine::Impl::cpuid(uint32_t function, uint32_t out[4]) {
  // Cleared first because an unknown function is logged but still returns to the caller, who then
  // sees four zeros.
  out[0] = out[1] = out[2] = out[3] = 0;
  if (function == CPUID_ADDRESS_SIZES) {
    out[0] = 0x00003030u;  // 48-bit linear and physical addresses
    // The field holds the number of cores less one, so 6 cores are reported as 5. The processor at
    // position 0 answers.
    out[2] = static_cast<uint32_t>(board.processors[0].cores - 1) |
             (extended_config ? CPUID_EXTENDED_CONFIG_SIZE : 0u);
  } else {
    unexpected.push_back("CPUID function " + hex(function));
  }
  if (options.trace) {
    Access a;
    a.kind = AccessKind::Cpuid;
    a.address = function;
    a.value = (static_cast<uint64_t>(out[3]) << 32) | out[2];  // EDX:ECX
    trace.push_back(std::move(a));
  }
}

// An unknown register is logged and reads as 0; the read is traced like the others.
uint64_t Machine::Impl::msr_read(uint32_t number) {
  uint64_t value = 0;
  if (number == MSR_APIC_BASE) {
    value = msr_apic_base;
  } else if (number == MSR_NB_CONFIG) {
    value = msr_nb_config;
  } else {
    unexpected.push_back("read of model-specific register " + hex(number));
  }
  if (options.trace) {
    Access a;
    a.kind = AccessKind::MsrRead;
    a.address = number;
    a.value = value;
    a.extended = (msr_nb_config & NB_CONFIG_EXTENDED_CONFIG) != 0;
    trace.push_back(std::move(a));
  }
  return value;
}

void Machine::Impl::msr_write(uint32_t number, uint64_t value) {
  if (number == MSR_APIC_BASE) {
    msr_apic_base = value;
  } else if (number == MSR_NB_CONFIG) {
    msr_nb_config = value;
  } else {
    unexpected.push_back("write of " + hex(value) + " to model-specific register " + hex(number));
  }
  if (options.trace) {
    Access a;
    a.kind = AccessKind::MsrWrite;
    a.address = number;
    a.value = value;
    // Evaluated after the assignment above, so the write that turns the switch on is itself traced
    // as extended.
    a.extended = (msr_nb_config & NB_CONFIG_EXTENDED_CONFIG) != 0;
    trace.push_back(std::move(a));
  }
}

void Machine::Impl::halt(uint32_t address) {
  if (options.trace) {
    Access a;
    a.kind = AccessKind::Halt;
    a.address = address;
    trace.push_back(std::move(a));
  }
  // Recorded before the jump, because nothing after longjmp runs and this function does not return
  // to its caller.
  halt_address = address;
  if (halt_jump == nullptr) {
    std::fprintf(stderr, "htfabric simulator: halt at %08Xh outside a run\n", address);
    std::abort();
  }
  // Back to Machine::run or Machine::call. The module's frames in between hold nothing that
  // needs destroying.
  std::longjmp(*halt_jump, 1);
}

}  // namespace sim

extern "C" {

void platform_port_out32(uint16_t port, uint32_t value) {
  sim::current_machine().port_out(port, value);
}

uint32_t platform_port_in32(uint16_t port) {
  return sim::current_machine().port_in(port);
}

void platform_cpuid(uint32_t function, CpuidResult* result) {
  uint32_t r[4];
  sim::current_machine().cpuid(function, r);
  *result = CpuidResult{r[0], r[1], r[2], r[3]};
}

void platform_msr_read(uint32_t msr, uint32_t value[2]) {
  const uint64_t v = sim::current_machine().msr_read(msr);
  // Low half first: a value with only bit 46 set gives value[0] = 0 and value[1] = 0x4000.
  value[0] = static_cast<uint32_t>(v);
  value[1] = static_cast<uint32_t>(v >> 32);
}

void platform_msr_write(uint32_t msr, const uint32_t value[2]) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  sim::current_machine().msr_write(msr, (static_cast<uint64_t>(value[1]) << 32) | value[0]);
}

void platform_halt(uint32_t address) {
  sim::current_machine().halt(address);
}

}  // extern "C"
