/*
 * Builds the short pieces of text that the reports are put together from. The helpers for links,
 * widths, frequencies and addresses rest on strf, a printf-style formatter that returns a string.
 * Where a lookup of a width or frequency gives zero, the raw code or index is shown instead.
 */
#include "cli/text_format.h"

#include <cstdio>

#include "hw/config_access.h"

namespace htfabric::cli {

std::string strf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring pass uses up the list it is given, so it gets a copy and args stays fresh for
  // the writing pass.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // One extra byte holds the terminating null, trimmed afterwards: "800 MHz" needs 8 bytes and
    // ends with size 7.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

std::string route_text(const RouteSet& r) {
  std::string out;
  if (r.self) out = "self";
  if (!r.links.empty()) {
    if (!out.empty()) out += ", ";
    out += r.links.size() == 1 ? "link " : "links ";
    for (size_t i = 0; i < r.links.size(); ++i) {
      // Three links read "links 0, 1 and 2".
      if (i) out += i + 1 == r.links.size() ? " and " : ", ";
      out += std::to_string(r.links[i]);
    }
  }
  return out.empty() ? "none" : out;
}

std::string end_text(const LinkEndView& e) {
  if (e.device) return strf("%s device %d link %d", e.chain.c_str(), e.device_index, e.device_link);
  if (e.node >= 0) return strf("node %d link %d", e.node, e.link);
  return strf("position %d link %d", e.position, e.link);
}

std::string width_text(int code) {
  const int bits = width_bits(code);
  if (bits == 0) return strf("code %d", code);
  return strf("%d bit", bits);
}

std::string mhz_text(int index) {
  const int mhz = frequency_mhz(index);
  if (mhz == 0) return strf("index %d", index);
  return strf("%d MHz", mhz);
}

std::string bdf_text(int bus, int device, int function) {
  // The masks keep 8 bus, 5 device and 3 function bits; device 24 prints as 18.
  return strf("%02x:%02x.%d", bus & 0xFF, device & 0x1F, function & 7);
}

std::string config_address_text(uint32_t address) {
  return strf(
      "0000:%s @%02x",
      bdf_text(address_bus(address), address_device(address), address_function(address)).c_str(),
      static_cast<unsigned>(address_register(address)));
}

}  // namespace htfabric::cli
