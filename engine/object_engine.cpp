#include "engine/object_engine.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "hw/cpu_registers.h"
#include "platform/platform.h"

namespace htfabric::engine {
namespace {

// Emulated memory, besides the image (which the linker script places at 1 MiB):
constexpr uint32_t PAGE = 0x1000;
constexpr uint32_t STUB_BASE = 0x000F0000;  // one stub per PlatformConfig hook, 16 bytes apart
constexpr uint32_t STUB_STRIDE = 16;
constexpr uint32_t RETURN_SENTINEL = STUB_BASE + 0x800;  // the entry "returns" here
constexpr uint32_t STACK_BASE = 0x00200000;
constexpr uint32_t STACK_SIZE = 0x10000;
constexpr uint32_t STACK_TOP = STACK_BASE + STACK_SIZE - 0x100;  // arguments go above this
constexpr uint32_t PLATFORM_BASE = 0x00300000;                   // the PlatformConfig and its lists
constexpr uint32_t PLATFORM_SIZE = 0x00100000;
constexpr uint32_t SCRATCH_BASE = 0x00400000;
constexpr uint32_t SCRATCH_BYTES = 0x100;

// The stack is painted with this byte before each run; the deepest byte that differs afterwards is
// the deepest the object wrote. Return addresses of hook calls are painted over again by the stub.
constexpr uint8_t PAINT = 0xA5;
constexpr uint32_t PAINT32 = 0xA5A5A5A5u;

// The bits of EAX above a hook's 8-bit result, and the caller-saved registers after a hook, are
// left holding the paint: the module must look at AL only and keep nothing in ECX or EDX.
constexpr uint32_t RESULT_UPPER_BITS = PAINT32 & 0xFFFFFF00u;

using htfabric::cpu::CONFIG_ADDRESS_PORT;
using htfabric::cpu::CONFIG_DATA_PORT;
constexpr int PORT_BYTES = 4;
constexpr uint32_t MSR_INSTRUCTION_BYTES = 2;  // 0F 32 (RDMSR), 0F 30 (WRMSR)

// PlatformConfig of the 32-bit build: byte-packed, 4-byte pointers.
constexpr uint32_t CONFIG_TOPOLOGIES = 0;
constexpr uint32_t CONFIG_BUS_FIRST = 4;
constexpr uint32_t CONFIG_BUS_LIMIT = 5;
constexpr uint32_t CONFIG_BUS_STEP = 6;
constexpr uint32_t CONFIG_HOOKS = 7;
constexpr uint32_t CONFIG_BYTES = 55;
constexpr int HOOK_COUNT = 12;
enum Hook : int {
  SKIP_LINK,
  ASSIGN_BUS_NUMBERS,
  MANUAL_CHAIN_LIST,
  OVERRIDE_DEVICE_CAPS,
  LIMIT_PROCESSOR_LINK,
  LIMIT_IO_LINK,
  SKIP_REGANG,
  CUSTOM_TRAFFIC,
  CUSTOM_BUFFERS,
  OVERRIDE_IO_PORT,
  OVERRIDE_PROCESSOR_PORT,
  NOTIFY_EVENT,
};
static_assert(CONFIG_HOOKS + 4 * HOOK_COUNT == CONFIG_BYTES);
// The host block has the same fields with host pointers: a field added there must be added here.
static_assert(sizeof(PlatformConfig) == 3 + (1 + HOOK_COUNT) * sizeof(void*));

// A manual chain list is two sections, each closed by FFh; a list without them is copied up to
// this many bytes (the module would read past its end on the host as well).
constexpr uint32_t MAX_CHAIN_LIST_BYTES = 4096;
constexpr uint8_t LIST_END = 0xFF;

// The stub a hook call lands on: the engine serves the call in a code hook on its first
// instruction; the stub then returns and paints the return address slot over again.
//   pop ecx; mov dword [esp-4], PAINT32; jmp ecx
constexpr uint8_t HOOK_STUB[] = {0x59,  0xC7,  0x44,  0x24, 0xFC, PAINT,
                                 PAINT, PAINT, PAINT, 0xFF, 0xE1};
static_assert(sizeof(HOOK_STUB) <= STUB_STRIDE);
constexpr uint8_t HLT = 0xF4;
constexpr uint8_t OPERAND_SIZE_PREFIX = 0x66;
// IN is E4h/E5h (immediate port) and ECh/EDh (port in DX); OUT is the same with bit 1 set.
constexpr uint8_t PORT_OPCODE_MASK = 0xF4;
constexpr uint8_t PORT_OPCODE = 0xE4;
constexpr uint8_t PORT_OUTPUT_BIT = 0x02;
constexpr uint32_t EFLAGS_RESET = 0x2;   // bit 1 always set; interrupts off, direction up
constexpr int MOST_HOOK_ARGUMENTS = 11;  // override_device_caps

uint32_t page_down(uint32_t a) {
  return a & ~(PAGE - 1);
}
uint32_t page_up(uint32_t a) {
  return (a + PAGE - 1) & ~(PAGE - 1);
}

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%08llXh", static_cast<unsigned long long>(v));
  return buf;
}

const char* exception_name(uint32_t vector) {
  static const char* const names[] = {"divide error",
                                      "debug",
                                      "non-maskable interrupt",
                                      "breakpoint",
                                      "overflow",
                                      "bound range exceeded",
                                      "invalid opcode",
                                      "device not available",
                                      "double fault",
                                      "coprocessor segment overrun",
                                      "invalid TSS",
                                      "segment not present",
                                      "stack-segment fault",
                                      "general protection",
                                      "page fault"};
  return vector < std::size(names) ? names[vector] : "interrupt";
}

class EngineSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) {
    throw EngineSetupError(std::string("object engine: ") + what + ": " + uc_strerror(err));
  }
}

}  // namespace

const char* stop_name(Stop stop) {
  switch (stop) {
    case Stop::Returned:
      return "returned";
    case Stop::Halted:
      return "halted";
    case Stop::InstructionBudget:
      return "instruction-budget";
    case Stop::MemoryFault:
      return "memory-fault";
    case Stop::InvalidInstruction:
      return "invalid-instruction";
    case Stop::UnservedPort:
      return "unserved-port";
    case Stop::UnservedInstruction:
      return "unserved-instruction";
    case Stop::PlatformTooLarge:
      return "platform-too-large";
  }
  return "";
}

struct ObjectEngine::Impl {
  const FirmwareImage& image;
  uint64_t budget;
  uc_engine* uc = nullptr;
  std::unique_ptr<uint8_t[]> stack{new uint8_t[STACK_SIZE]};
  std::unique_ptr<uint8_t[]> platform{new uint8_t[PLATFORM_SIZE]};
  uint32_t platform_used = 0;

  // Instruction counting: prefix[i] = instructions that start below code_base + i.
  uint32_t code_base = 0;
  std::vector<uint32_t> prefix;

  // The current run.
  const PlatformConfig* host = nullptr;
  uint64_t instructions = 0;
  uint32_t block_begin = 0;  // the translated block being executed
  uint32_t block_end = 0;
  bool stopped = false;
  ObjectRun result;
  uint32_t fault_address = 0;
  uc_mem_type fault_type = UC_MEM_READ_UNMAPPED;
  bool fault_seen = false;
  bool platform_full = false;
  uint32_t fault_eip = 0;

  Impl(const FirmwareImage& i, uint64_t b) : image(i), budget(b) {}
  ~Impl() {
    if (uc != nullptr) uc_close(uc);
  }

  void setup();
  void map_image();
  void build_instruction_table();
  void add_hooks();
  ObjectRun run(uint32_t function, const std::vector<uint32_t>& arguments,
                const PlatformConfig* config, bool config_first);

  uint64_t count(uint32_t begin, uint32_t end) const {
    if (prefix.empty()) return 0;
    const uint64_t top = code_base + prefix.size() - 1;
    const uint64_t b = std::clamp<uint64_t>(begin, code_base, top);
    const uint64_t e = std::clamp<uint64_t>(end, code_base, top);
    return e > b ? prefix[e - code_base] - prefix[b - code_base] : 0;
  }

  // Ends the run from inside a callback; the first stop wins.
  void stop(Stop why, uint32_t eip, std::string message) {
    if (stopped) return;
    stopped = true;
    result.stop = why;
    result.eip = eip;
    result.message = std::move(message);
    uc_emu_stop(uc);
  }

  uint32_t reg(int id) const {
    uint32_t v = 0;
    uc_reg_read(uc, id, &v);
    return v;
  }
  void set_reg(int id, uint32_t v) { uc_reg_write(uc, id, &v); }

  // Emulated memory as the engine sees it: the stack is the engine's own buffer (see setup).
  static bool in_stack(uint32_t address, uint32_t size) {
    return address >= STACK_BASE && size <= STACK_SIZE && address - STACK_BASE <= STACK_SIZE - size;
  }
  bool read_bytes(uint32_t address, void* out, uint32_t size) {
    if (in_stack(address, size)) {
      std::memcpy(out, stack.get() + (address - STACK_BASE), size);
      return true;
    }
    return uc_mem_read(uc, address, out, size) == UC_ERR_OK;
  }
  bool write_bytes(uint32_t address, const void* bytes, uint32_t size) {
    if (in_stack(address, size)) {
      std::memcpy(stack.get() + (address - STACK_BASE), bytes, size);
      return true;
    }
    return uc_mem_write(uc, address, bytes, size) == UC_ERR_OK;
  }
  template <typename T>
  bool read(uint32_t address, T* out) {
    return read_bytes(address, out, sizeof(T));
  }
  template <typename T>
  bool write(uint32_t address, const T& value) {
    return write_bytes(address, &value, sizeof(T));
  }

  // The platform area: the PlatformConfig block and the lists it points to, read-only for the
  // object. Returns the emulated address, or 0 when it does not fit.
  uint32_t place(const void* bytes, uint32_t size) {
    const uint32_t at = (platform_used + 3u) & ~3u;
    if (size > PLATFORM_SIZE || at > PLATFORM_SIZE - size) return 0;
    std::memcpy(platform.get() + at, bytes, size);
    platform_used = at + size;
    return PLATFORM_BASE + at;
  }

  uint32_t build_config(const PlatformConfig* config);
  void serve_hook(int hook, uint32_t eip);
  uint32_t hook_argument(int index) {
    uint32_t v = 0;
    read(reg(UC_X86_REG_ESP) + 4u + 4u * static_cast<uint32_t>(index), &v);
    return v;
  }
  uint32_t measure_stack(uint32_t entry_esp) const;
  std::string port_site(bool output, uint32_t* eip);
};

namespace {

ObjectEngine::Impl& impl_of(void* user) {
  return *static_cast<ObjectEngine::Impl*>(user);
}

void on_block(uc_engine*, uint64_t address, uint32_t size, void* user) {
  auto& m = impl_of(user);
  const auto begin = static_cast<uint32_t>(address);
  m.block_begin = begin;
  m.block_end = begin + size;
  m.instructions += m.count(begin, m.block_end);
  if (m.instructions > m.budget) {
    m.stop(Stop::InstructionBudget, begin,
           "the object did not end within " + std::to_string(m.budget) + " instructions (EIP " +
               hex(begin) + ")");
  }
}

// The halt primitive: its argument is the offending address. The instructions of the block that
// starts here were counted on entry; they are the primitive's, not the module's.
void on_halt(uc_engine*, uint64_t address, uint32_t, void* user) {
  auto& m = impl_of(user);
  const auto at = static_cast<uint32_t>(address);
  m.instructions -= m.count(at, m.block_end);
  uint32_t argument = 0;
  m.read(m.reg(UC_X86_REG_ESP) + 4u, &argument);
  m.result.halt_address = argument;
  m.stop(Stop::Halted, at, "");
}

// RDMSR / WRMSR of the platform layer, served and stepped over. Stepping over ends the block:
// the instructions behind the site were counted with it and are counted again when they run.
void step_over_msr(ObjectEngine::Impl& m, uint32_t at) {
  m.instructions -= m.count(at + MSR_INSTRUCTION_BYTES, m.block_end);
  m.set_reg(UC_X86_REG_EIP, at + MSR_INSTRUCTION_BYTES);
}

void on_msr_read(uc_engine*, uint64_t address, uint32_t, void* user) {
  auto& m = impl_of(user);
  uint32_t value[2] = {0, 0};
  platform_msr_read(m.reg(UC_X86_REG_ECX), value);
  m.set_reg(UC_X86_REG_EAX, value[0]);
  m.set_reg(UC_X86_REG_EDX, value[1]);
  step_over_msr(m, static_cast<uint32_t>(address));
}

void on_msr_write(uc_engine*, uint64_t address, uint32_t, void* user) {
  auto& m = impl_of(user);
  const uint32_t value[2] = {m.reg(UC_X86_REG_EAX), m.reg(UC_X86_REG_EDX)};
  platform_msr_write(m.reg(UC_X86_REG_ECX), value);
  step_over_msr(m, static_cast<uint32_t>(address));
}

void on_refused(uc_engine*, uint64_t address, uint32_t, void* user) {
  auto& m = impl_of(user);
  const auto at = static_cast<uint32_t>(address);
  const char* text = "a system instruction";
  for (const auto& r : m.image.refused) {
    if (r.address == at) text = r.text;
  }
  m.stop(Stop::UnservedInstruction, at,
         std::string("the object reached '") + text + "' at EIP " + hex(at) +
             ", which the engine does not serve");
}

void on_stub(uc_engine*, uint64_t address, uint32_t, void* user) {
  auto& m = impl_of(user);
  const auto offset = static_cast<uint32_t>(address) - STUB_BASE;
  if (offset % STUB_STRIDE != 0) return;  // the stub's own later instructions
  m.serve_hook(static_cast<int>(offset / STUB_STRIDE), static_cast<uint32_t>(address));
}

uint32_t on_in(uc_engine*, uint32_t port, int size, void* user) {
  auto& m = impl_of(user);
  if (size == PORT_BYTES && (port == CONFIG_ADDRESS_PORT || port == CONFIG_DATA_PORT)) {
    return platform_port_in32(static_cast<uint16_t>(port));
  }
  uint32_t eip = 0;
  const std::string where = m.port_site(false, &eip);
  m.stop(Stop::UnservedPort, eip,
         std::to_string(size * 8) + "-bit input from port " + hex(port) + " " + where +
             ": only 32-bit accesses of ports CF8h and CFCh are served");
  return 0xFFFFFFFFu;
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
  auto& m = impl_of(user);
  if (size == PORT_BYTES && (port == CONFIG_ADDRESS_PORT || port == CONFIG_DATA_PORT)) {
    platform_port_out32(static_cast<uint16_t>(port), value);
    return;
  }
  uint32_t eip = 0;
  const std::string where = m.port_site(true, &eip);
  m.stop(Stop::UnservedPort, eip,
         std::to_string(size * 8) + "-bit output of " + hex(value) + " to port " + hex(port) + " " +
             where + ": only 32-bit accesses of ports CF8h and CFCh are served");
}

// Returns 1: the emulator's own CPUID is skipped and the registers keep these answers.
int on_cpuid(uc_engine*, void* user) {
  auto& m = impl_of(user);
  CpuidResult r{};
  platform_cpuid(m.reg(UC_X86_REG_EAX), &r);
  m.set_reg(UC_X86_REG_EAX, r.eax);
  m.set_reg(UC_X86_REG_EBX, r.ebx);
  m.set_reg(UC_X86_REG_ECX, r.ecx);
  m.set_reg(UC_X86_REG_EDX, r.edx);
  return 1;
}

void on_interrupt(uc_engine*, uint32_t vector, void* user) {
  auto& m = impl_of(user);
  const uint32_t eip = m.reg(UC_X86_REG_EIP);
  m.stop(Stop::InvalidInstruction, eip,
         "processor exception " + std::to_string(vector) + " (" + exception_name(vector) +
             ") in the block at EIP " + hex(eip));
}

// The stack's accesses, little-endian like the host.
uint64_t stack_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
  const uint8_t* at = impl_of(user).stack.get() + offset;
  switch (size) {
    case 1:
      return *at;
    case 2: {
      uint16_t v;
      std::memcpy(&v, at, 2);
      return v;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, at, 4);
      return v;
    }
    default: {
      uint64_t v;
      std::memcpy(&v, at, 8);
      return v;
    }
  }
}

void stack_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
  uint8_t* at = impl_of(user).stack.get() + offset;
  switch (size) {
    case 1:
      *at = static_cast<uint8_t>(value);
      return;
    case 2: {
      const auto v = static_cast<uint16_t>(value);
      std::memcpy(at, &v, 2);
      return;
    }
    case 4: {
      const auto v = static_cast<uint32_t>(value);
      std::memcpy(at, &v, 4);
      return;
    }
    default:
      std::memcpy(at, &value, 8);
      return;
  }
}

bool on_invalid_memory(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user) {
  auto& m = impl_of(user);
  if (!m.fault_seen) {
    m.fault_seen = true;
    m.fault_eip = m.reg(UC_X86_REG_EIP);
    m.fault_type = type;
    m.fault_address = static_cast<uint32_t>(address);
  }
  return false;
}

const char* fault_text(uc_mem_type type) {
  switch (type) {
    case UC_MEM_READ_UNMAPPED:
      return "read of unmapped memory";
    case UC_MEM_WRITE_UNMAPPED:
      return "write to unmapped memory";
    case UC_MEM_FETCH_UNMAPPED:
      return "instruction fetch from unmapped memory";
    case UC_MEM_WRITE_PROT:
      return "write to read-only memory";
    case UC_MEM_READ_PROT:
      return "read of memory without read access";
    case UC_MEM_FETCH_PROT:
      return "instruction fetch from memory that is not code";
    default:
      return "memory access";
  }
}

}  // namespace

void ObjectEngine::Impl::setup() {
  check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc), "cannot open the emulator");
  map_image();
  build_instruction_table();

  uint8_t stubs[PAGE];
  std::memset(stubs, HLT, sizeof stubs);
  for (int h = 0; h < HOOK_COUNT; ++h) {
    std::memcpy(stubs + h * STUB_STRIDE, HOOK_STUB, sizeof HOOK_STUB);
  }
  check(uc_mem_map(uc, STUB_BASE, PAGE, UC_PROT_READ | UC_PROT_EXEC), "stub page");
  check(uc_mem_write(uc, STUB_BASE, stubs, sizeof stubs), "stub page");
  // The stack is served by callbacks rather than mapped as RAM: this emulator takes a slow path on
  // every store to RAM (it checks the page for translated code each time), and the stack takes
  // nearly all of the module's stores.
  check(uc_mmio_map(uc, STACK_BASE, STACK_SIZE, stack_read, this, stack_write, this), "stack");
  check(uc_mem_map_ptr(uc, PLATFORM_BASE, PLATFORM_SIZE, UC_PROT_READ, platform.get()),
        "platform block");
  std::memset(platform.get(), 0, PLATFORM_SIZE);
  check(uc_mem_map(uc, SCRATCH_BASE, PAGE, UC_PROT_READ | UC_PROT_WRITE), "scratch");
  add_hooks();
}

void ObjectEngine::Impl::map_image() {
  for (const auto& s : image.segments) {
    const uint32_t begin = page_down(s.address);
    const uint32_t end = page_up(s.address + s.memory_size);
    const bool clash = begin < STUB_BASE + PAGE && end > STUB_BASE;
    if (clash || end > STACK_BASE) {
      throw EngineSetupError("object engine: the image segment at " + hex(s.address) +
                             " overlaps the engine's own memory");
    }
    uint32_t perms = UC_PROT_READ;
    if (s.writable) perms |= UC_PROT_WRITE;
    if (s.executable) perms |= UC_PROT_EXEC;
    check(uc_mem_map(uc, begin, end - begin, perms), "image segment");
    check(uc_mem_write(uc, s.address, s.bytes, s.file_size), "image segment");
  }
}

void ObjectEngine::Impl::build_instruction_table() {
  uint32_t low = UINT32_MAX, high = 0;
  for (const auto& s : image.segments) {
    if (!s.executable) continue;
    low = std::min(low, s.address);
    high = std::max(high, s.address + s.memory_size);
  }
  if (low >= high) return;
  code_base = low;
  prefix.assign(high - low + 1, 0);
  size_t next = 0;
  const auto& starts = image.instruction_starts;
  uint32_t seen = 0;
  for (uint32_t i = 0; i <= high - low; ++i) {
    prefix[i] = seen;
    while (next < starts.size() && starts[next] == low + i) {
      ++seen;
      ++next;
    }
    while (next < starts.size() && starts[next] < low + i) ++next;
  }
}

void ObjectEngine::Impl::add_hooks() {
  uc_hook h;
  check(uc_hook_add(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this, 1, 0),
        "block hook");
  check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(on_halt), this, image.halt,
                    image.halt),
        "halt hook");
  check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(on_msr_read), this,
                    image.msr_read_site, image.msr_read_site),
        "RDMSR hook");
  check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(on_msr_write), this,
                    image.msr_write_site, image.msr_write_site),
        "WRMSR hook");
  for (const auto& r : image.refused) {
    check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(on_refused), this, r.address,
                      r.address),
          "refused-instruction hook");
  }
  check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(on_stub), this, STUB_BASE,
                    STUB_BASE + HOOK_COUNT * STUB_STRIDE - 1),
        "hook stubs");
  check(
      uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), this, 1, 0, UC_X86_INS_IN),
      "IN hook");
  check(uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), this, 1, 0,
                    UC_X86_INS_OUT),
        "OUT hook");
  check(uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_cpuid), this, 1, 0,
                    UC_X86_INS_CPUID),
        "CPUID hook");
  check(uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), this, 1, 0),
        "interrupt hook");
  check(uc_hook_add(uc, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(on_invalid_memory), this,
                    1, 0),
        "memory fault hook");
}

namespace {

// The host block's hooks in PlatformConfig order.
std::array<const void*, HOOK_COUNT> installed_hooks(const PlatformConfig& config) {
  return {
      reinterpret_cast<const void*>(config.skip_link),
      reinterpret_cast<const void*>(config.assign_bus_numbers),
      reinterpret_cast<const void*>(config.manual_chain_list),
      reinterpret_cast<const void*>(config.override_device_caps),
      reinterpret_cast<const void*>(config.limit_processor_link),
      reinterpret_cast<const void*>(config.limit_io_link),
      reinterpret_cast<const void*>(config.skip_regang),
      reinterpret_cast<const void*>(config.custom_traffic),
      reinterpret_cast<const void*>(config.custom_buffers),
      reinterpret_cast<const void*>(config.override_io_port),
      reinterpret_cast<const void*>(config.override_processor_port),
      reinterpret_cast<const void*>(config.notify_event),
  };
}

}  // namespace

// The 32-bit block in the platform area, or 0 for NULL. Sets platform_full when the block and its
// lists do not fit.
uint32_t ObjectEngine::Impl::build_config(const PlatformConfig* config) {
  if (config == nullptr) return 0;
  uint8_t block[CONFIG_BYTES] = {};
  uint32_t topologies = 0;
  if (config->topologies != nullptr) {
    std::vector<uint32_t> list;
    for (const TopologyGraph* const* g = config->topologies; *g != nullptr; ++g) {
      const uint32_t nodes = (*g)[0];
      const uint32_t graph = place(*g, 1 + 2 * nodes * nodes);
      platform_full = platform_full || graph == 0;
      list.push_back(graph);
    }
    list.push_back(0);
    topologies = place(list.data(), static_cast<uint32_t>(list.size() * sizeof(uint32_t)));
    platform_full = platform_full || topologies == 0;
  }
  const auto hooks = installed_hooks(*config);
  std::memcpy(block + CONFIG_TOPOLOGIES, &topologies, 4);
  block[CONFIG_BUS_FIRST] = config->bus_first;
  block[CONFIG_BUS_LIMIT] = config->bus_limit;
  block[CONFIG_BUS_STEP] = config->bus_step;
  for (int h = 0; h < HOOK_COUNT; ++h) {
    const uint32_t stub = hooks[h] != nullptr ? STUB_BASE + STUB_STRIDE * h : 0;
    std::memcpy(block + CONFIG_HOOKS + 4 * h, &stub, 4);
  }
  const uint32_t at = place(block, CONFIG_BYTES);
  platform_full = platform_full || at == 0;
  return at;
}

namespace {

uint8_t low8(uint32_t v) {
  return static_cast<uint8_t>(v);
}

}  // namespace

// One call of a hook stub: the host hook answers, with the emulated arguments and pointed-to
// values, and its results go back into emulated memory and EAX.
void ObjectEngine::Impl::serve_hook(int hook, uint32_t eip) {
  // A stub is only handed out for an installed hook; reaching another one is a call through a
  // NULL hook on the hardware.
  if (host == nullptr || installed_hooks(*host)[static_cast<size_t>(hook)] == nullptr) {
    stop(Stop::MemoryFault, eip,
         "the object called hook " + std::to_string(hook) +
             " of the PlatformConfig, which the platform did not install (a call of NULL)");
    return;
  }
  const PlatformConfig& c = *host;
  uint32_t a[MOST_HOOK_ARGUMENTS];
  for (int i = 0; i < MOST_HOOK_ARGUMENTS; ++i) a[i] = hook_argument(i);
  bool ok = true;
  auto in8 = [&](uint32_t p) {
    uint8_t v = 0;
    ok = read(p, &v) && ok;
    return v;
  };
  auto in16 = [&](uint32_t p) {
    uint16_t v = 0;
    ok = read(p, &v) && ok;
    return v;
  };
  auto out8 = [&](uint32_t p, uint8_t v) { ok = write(p, v) && ok; };
  auto out16 = [&](uint32_t p, uint16_t v) { ok = write(p, v) && ok; };
  bool has_result = false;
  uint8_t result8 = 0;
  auto answer = [&](uint8_t v) {
    has_result = true;
    result8 = v;
  };

  switch (hook) {
    case SKIP_LINK:
      answer(c.skip_link(low8(a[0]), low8(a[1])));
      break;
    case ASSIGN_BUS_NUMBERS: {
      uint8_t secondary = in8(a[2]), subordinate = in8(a[3]);
      answer(c.assign_bus_numbers(low8(a[0]), low8(a[1]), &secondary, &subordinate));
      out8(a[2], secondary);
      out8(a[3], subordinate);
      break;
    }
    case MANUAL_CHAIN_LIST: {
      static const uint8_t untouched = 0;
      const uint8_t* list = &untouched;
      answer(c.manual_chain_list(low8(a[0]), low8(a[1]), &list));
      if (list == &untouched) break;
      uint32_t emulated = 0;
      if (list != nullptr) {
        uint32_t length = 0;
        for (int section = 0; section < 2 && length < MAX_CHAIN_LIST_BYTES; ++section) {
          // The first section is pairs, closed by FFh where a device number would stand.
          const uint32_t step = section == 0 ? 2 : 1;
          while (length < MAX_CHAIN_LIST_BYTES && list[length] != LIST_END) length += step;
          ++length;
        }
        length = std::min(length, MAX_CHAIN_LIST_BYTES);
        emulated = place(list, length);
        if (emulated == 0) {
          stop(Stop::MemoryFault, eip, "the manual chain list does not fit the platform area");
          return;
        }
      }
      ok = write(a[2], emulated) && ok;
      break;
    }
    case OVERRIDE_DEVICE_CAPS: {
      uint8_t width_in = in8(a[8]), width_out = in8(a[9]);
      uint16_t freq_caps = in16(a[10]);
      c.override_device_caps(low8(a[0]), low8(a[1]), low8(a[2]), low8(a[3]), low8(a[4]), low8(a[5]),
                             a[6], low8(a[7]), &width_in, &width_out, &freq_caps);
      out8(a[8], width_in);
      out8(a[9], width_out);
      out16(a[10], freq_caps);
      break;
    }
    case LIMIT_PROCESSOR_LINK: {
      uint8_t near_to_far = in8(a[4]), far_to_near = in8(a[5]);
      uint16_t mask = in16(a[6]);
      c.limit_processor_link(low8(a[0]), low8(a[1]), low8(a[2]), low8(a[3]), &near_to_far,
                             &far_to_near, &mask);
      out8(a[4], near_to_far);
      out8(a[5], far_to_near);
      out16(a[6], mask);
      break;
    }
    case LIMIT_IO_LINK: {
      uint8_t down = in8(a[3]), up = in8(a[4]);
      uint16_t mask = in16(a[5]);
      c.limit_io_link(low8(a[0]), low8(a[1]), low8(a[2]), &down, &up, &mask);
      out8(a[3], down);
      out8(a[4], up);
      out16(a[5], mask);
      break;
    }
    case SKIP_REGANG:
      answer(c.skip_regang(low8(a[0]), low8(a[1]), low8(a[2]), low8(a[3])));
      break;
    case CUSTOM_TRAFFIC:
      answer(c.custom_traffic());
      break;
    case CUSTOM_BUFFERS:
      answer(c.custom_buffers(low8(a[0])));
      break;
    case OVERRIDE_IO_PORT: {
      uint8_t width_in = in8(a[4]), width_out = in8(a[5]), freq = in8(a[6]);
      c.override_io_port(low8(a[0]), low8(a[1]), low8(a[2]), low8(a[3]), &width_in, &width_out,
                         &freq);
      out8(a[4], width_in);
      out8(a[5], width_out);
      out8(a[6], freq);
      break;
    }
    case OVERRIDE_PROCESSOR_PORT: {
      uint8_t width_in = in8(a[2]), width_out = in8(a[3]), freq = in8(a[4]);
      c.override_processor_port(low8(a[0]), low8(a[1]), &width_in, &width_out, &freq);
      out8(a[2], width_in);
      out8(a[3], width_out);
      out8(a[4], freq);
      break;
    }
    case NOTIFY_EVENT: {
      // The record as the host hook would see it: its length byte says how much of it there is.
      EventRecord record{};
      uint8_t length = in8(a[2]);
      length = std::clamp<uint8_t>(length, 1, sizeof(EventRecord));
      ok = read_bytes(a[2], &record, length) && ok;
      if (ok) c.notify_event(a[0], a[1], &record);
      break;
    }
    default:
      return;
  }
  if (!ok) {
    stop(Stop::MemoryFault, eip,
         "a platform hook was called with a pointer outside the object's memory (EIP " + hex(eip) +
             ")");
    return;
  }
  set_reg(UC_X86_REG_EAX, has_result ? (RESULT_UPPER_BITS | result8) : PAINT32);
  set_reg(UC_X86_REG_EDX, PAINT32);
}

// Where an unserved IN or OUT is: the emulator knows only the block, so the block's instructions
// are looked at; when exactly one of them is an input (or output) instruction, that is the one.
std::string ObjectEngine::Impl::port_site(bool output, uint32_t* eip) {
  const auto& starts = image.instruction_starts;
  uint32_t found = 0;
  int count = 0;
  for (auto it = std::lower_bound(starts.begin(), starts.end(), block_begin);
       it != starts.end() && *it < block_end; ++it) {
    uint8_t bytes[2] = {0, 0};
    if (uc_mem_read(uc, *it, bytes, sizeof bytes) != UC_ERR_OK) break;
    const uint8_t opcode = bytes[0] == OPERAND_SIZE_PREFIX ? bytes[1] : bytes[0];
    const bool port_instruction = (opcode & PORT_OPCODE_MASK) == PORT_OPCODE;
    if (port_instruction && ((opcode & PORT_OUTPUT_BIT) != 0) == output) {
      found = *it;
      ++count;
    }
  }
  if (count == 1) {
    *eip = found;
    return "at EIP " + hex(found);
  }
  *eip = block_begin;
  return "in the block at EIP " + hex(block_begin);
}

uint32_t ObjectEngine::Impl::measure_stack(uint32_t entry_esp) const {
  const uint32_t painted = entry_esp - STACK_BASE;
  uint32_t lowest = painted;
  for (uint32_t i = 0; i < painted; ++i) {
    if (stack[i] != PAINT) {
      lowest = i;
      break;
    }
  }
  return painted + 4 - lowest;
}

ObjectRun ObjectEngine::Impl::run(uint32_t function, const std::vector<uint32_t>& arguments,
                                  const PlatformConfig* config, bool config_first) {
  result = ObjectRun{};
  stopped = false;
  platform_full = false;
  fault_seen = false;
  instructions = 0;
  block_end = 0;
  host = config;

  // Memory back to its state before the run.
  for (const auto& s : image.segments) {
    if (!s.writable) continue;
    std::vector<uint8_t> bytes(s.memory_size, 0);
    std::copy(s.bytes, s.bytes + s.file_size, bytes.begin());
    uc_mem_write(uc, s.address, bytes.data(), bytes.size());
  }
  std::memset(platform.get(), 0, platform_used);
  platform_used = 0;
  const uint8_t zeros[SCRATCH_BYTES] = {};
  uc_mem_write(uc, SCRATCH_BASE, zeros, sizeof zeros);

  std::vector<uint32_t> frame;  // the return address, then the arguments
  frame.push_back(RETURN_SENTINEL);
  if (config_first) frame.push_back(build_config(config));
  frame.insert(frame.end(), arguments.begin(), arguments.end());
  const uint32_t entry_esp = STACK_TOP - 4 * static_cast<uint32_t>(frame.size());
  std::memset(stack.get(), PAINT, STACK_SIZE);
  std::memcpy(stack.get() + (entry_esp - STACK_BASE), frame.data(), frame.size() * 4);

  static constexpr int CLEARED[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                                    UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP};
  for (int r : CLEARED) set_reg(r, 0);
  set_reg(UC_X86_REG_ESP, entry_esp);
  set_reg(UC_X86_REG_EFLAGS, EFLAGS_RESET);

  if (platform_full) {
    result.stop = Stop::PlatformTooLarge;
    result.eip = function;
    result.message = "the PlatformConfig and its topology lists do not fit the engine's " +
                     std::to_string(PLATFORM_SIZE / 1024) + " KiB platform area";
    host = nullptr;
    return result;
  }
  const uc_err err = uc_emu_start(uc, function, RETURN_SENTINEL, 0, 0);
  const uint32_t eip = reg(UC_X86_REG_EIP);
  if (!stopped) {
    if (err == UC_ERR_OK && eip == RETURN_SENTINEL) {
      result.stop = Stop::Returned;
    } else if (fault_seen) {
      result.stop = Stop::MemoryFault;
      result.eip = fault_eip;
      result.message = std::string(fault_text(fault_type)) + " at " + hex(fault_address) +
                       " (in the block at EIP " + hex(fault_eip) + ")";
    } else if (err == UC_ERR_INSN_INVALID) {
      result.stop = Stop::InvalidInstruction;
      result.eip = eip;
      result.message = "invalid instruction at EIP " + hex(eip);
    } else if (err == UC_ERR_OK) {
      result.stop = Stop::UnservedInstruction;
      result.eip = eip;
      result.message =
          "the processor stopped at EIP " + hex(eip) + " (HLT outside the platform layer)";
    } else {
      result.stop = Stop::InvalidInstruction;
      result.eip = eip;
      result.message =
          std::string("the emulator stopped: ") + uc_strerror(err) + " (EIP " + hex(eip) + ")";
    }
  }
  result.instructions = instructions;
  result.stack_bytes = measure_stack(entry_esp);
  host = nullptr;
  return result;
}

ObjectEngine::ObjectEngine(const FirmwareImage& image, uint64_t instruction_budget)
    : impl_(std::make_unique<Impl>(image, instruction_budget)) {
  impl_->setup();
}

ObjectEngine::~ObjectEngine() = default;

ObjectRun ObjectEngine::run_fabric_init(const PlatformConfig* config) {
  return impl_->run(impl_->image.entry, {}, config, true);
}

ObjectRun ObjectEngine::run_entry(uint32_t address, const PlatformConfig* config) {
  return impl_->run(address, {}, config, true);
}

ObjectRun ObjectEngine::run_function(uint32_t address, const std::vector<uint32_t>& arguments,
                                     const PlatformConfig* config) {
  return impl_->run(address, arguments, config, false);
}

uint32_t ObjectEngine::scratch_address() const {
  return SCRATCH_BASE;
}

uint32_t ObjectEngine::read_scratch32(uint32_t offset) const {
  uint32_t v = 0;
  uc_mem_read(impl_->uc, SCRATCH_BASE + offset, &v, sizeof v);
  return v;
}

void ObjectEngine::set_instruction_budget(uint64_t budget) {
  impl_->budget = budget;
}

const FirmwareImage& ObjectEngine::image() const {
  return impl_->image;
}

}  // namespace htfabric::engine
