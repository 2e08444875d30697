// Keeps a test's board to a few lines:
//   Board b = BoardBuilder(Family::F10h).processors(2).link(0, 0, 1, 0)
//                 .chain(0, 2, "sb", {Device{}, Device{}}).build();
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/board.h"

namespace sim {

class BoardBuilder {
 public:
  explicit BoardBuilder(Family family = Family::F10h) : family_(family) {}

  // Appends `count` processors of the builder's family (or of `family`).
  BoardBuilder& processors(int count) { return processors(count, family_); }
  BoardBuilder& processors(int count, Family family) {
    for (int i = 0; i < count; ++i) {
      Processor p;
      p.family = family;
      board_.processors.push_back(p);
    }
    return *this;
  }
  // Direct access to a processor for anything the helpers below do not cover.
  Processor& at(int position) { return board_.processors.at(position); }
  Platform& platform() { return board_.platform; }
  Board& board() { return board_; }

  // A coherent link between (position a, link la) and (position b, link lb).
  BoardBuilder& link(int a, uint8_t la, int b, uint8_t lb) {
    CoherentLink c;
    c.ends = {std::pair<int, uint8_t>{a, la}, std::pair<int, uint8_t>{b, lb}};
    board_.coherent_links.push_back(c);
    return *this;
  }
  BoardBuilder& link(const CoherentLink& c) {
    board_.coherent_links.push_back(c);
    return *this;
  }

  // A chain of devices behind (position, link).
  BoardBuilder& chain(int position, uint8_t link, const std::string& name,
                      std::vector<Device> devices) {
    end(position, link).chain = name;
    board_.chains[name].devices = std::move(devices);
    return *this;
  }

  // A fault on one processor link end.
  BoardBuilder& fault(int position, uint8_t link, const std::string& fault) {
    end(position, link).faults.push_back(fault);
    return *this;
  }

  // A raw reset value of a processor register.
  BoardBuilder& reg(int position, uint8_t function, uint16_t offset, uint32_t value) {
    at(position).registers[RegisterKey{function, offset}] = value;
    return *this;
  }

  // The processor's entry for one of its links, created when missing.
  ProcessorLink& end(int position, uint8_t link) {
    auto& links = at(position).links;
    for (auto& l : links) {
      if (l.link == link) return l;
    }
    ProcessorLink l;
    l.link = link;
    links.push_back(l);
    return links.back();
  }

  Board build() const { return board_; }

 private:
  Family family_;
  Board board_;
};

}  // namespace sim
