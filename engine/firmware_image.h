// A firmware image as the object engine loads it: the loadable segments of the firmware object
// linked at a fixed address, the address of every instruction of its code, its function symbols,
// and the places where the engine steps in (the entry, the halt primitive, the one RDMSR and the
// one WRMSR of the platform layer, and the system instructions it refuses to run).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace htfabric::engine {

struct FirmwareSegment {
  uint32_t address = 0;
  const uint8_t* bytes = nullptr;
  uint32_t file_size = 0;    // bytes present in the image
  uint32_t memory_size = 0;  // the rest up to this size is zero (bss)
  bool writable = false;
  bool executable = false;
};

struct FirmwareSymbol {
  const char* name = nullptr;
  uint32_t address = 0;
  uint32_t size = 0;
};

// An instruction the engine does not serve: reaching it stops the run with a report.
struct RefusedSite {
  uint32_t address = 0;
  const char* text = nullptr;  // the disassembled instruction
};

struct FirmwareImage {
  std::span<const FirmwareSegment> segments;
  std::span<const uint32_t> instruction_starts;  // ascending
  std::span<const FirmwareSymbol> symbols;
  std::span<const RefusedSite> refused;
  uint32_t entry = 0;           // fabric_init
  uint32_t halt = 0;            // platform_halt
  uint32_t msr_read_site = 0;   // the RDMSR of platform_msr_read
  uint32_t msr_write_site = 0;  // the WRMSR of platform_msr_write

  std::optional<uint32_t> symbol(std::string_view name) const {
    for (const auto& s : symbols) {
      if (name == s.name) return s.address;
    }
    return std::nullopt;
  }
};

// The image linked at build time from the htfabric_fw.o of this very build.
const FirmwareImage& shipped_firmware_image();

}  // namespace htfabric::engine
