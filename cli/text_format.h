// Small text pieces the report forms share: printf-style formatting into a string, decoded route
// fields, link ends, widths, frequencies and bus:device.function names.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "cli/fabric_view.h"

namespace htfabric::cli {

std::string strf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "self", "link 1", "self, links 0 and 2", "none".
std::string route_text(const RouteSet& r);
// "node 0 link 1", "position 3 link 0" (outside the fabric), "sb device 0 link 1".
std::string end_text(const LinkEndView& e);
// "16 bit", or "code 7" for a code that is not a width.
std::string width_text(int code);
// "1600 MHz", or "index 15" for an index that is not a frequency.
std::string mhz_text(int index);
// "00:18.0", as lspci and setpci write it.
std::string bdf_text(int bus, int device, int function);
// A ConfigAddress (bus << 20 | device << 15 | function << 12 | register) as setpci names it:
// "0000:00:18.3 @fc".
std::string config_address_text(uint32_t address);

}  // namespace htfabric::cli
