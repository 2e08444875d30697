// Boards written as a list of joins: each join takes the next free link of both processors, each
// chain the next free link of its processor.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/board_builder.h"

namespace board_wiring {

struct Wiring {
  sim::BoardBuilder builder;
  std::vector<uint8_t> next_link;
  Wiring(sim::Family family, int count) : builder(family), next_link(count, 0) {
    builder.processors(count);
  }
  Wiring& join(int a, int b) {
    builder.link(a, next_link[a]++, b, next_link[b]++);
    return *this;
  }
  Wiring& chain(int p, const std::string& name, std::vector<sim::Device> devices) {
    builder.chain(p, next_link[p]++, name, std::move(devices));
    return *this;
  }
};

inline sim::Device device(uint8_t units, std::vector<std::string> caps = {}) {
  sim::Device d;
  d.units = units;
  d.capabilities = std::move(caps);
  return d;
}

}  // namespace board_wiring
