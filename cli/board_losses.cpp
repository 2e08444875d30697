#include "cli/board_losses.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/family_description.h"

namespace htfabric::cli {
namespace {

constexpr unsigned LAST_BUS = 0xFF;
// A link whose type register reads this is a coherent link; any other type on a coherent link's
// end takes that end out of the fabric.
constexpr unsigned COHERENT_LINK_TYPE = 3;

std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02Xh", v & 0xFFu);
  return b;
}

struct BusRange {
  unsigned secondary;
  unsigned subordinate;
  std::string what;     // "entry 0 (node 0 link 2)", "the first automatically numbered chain"
  std::string pointer;  // where a warning about this range stands
};

std::string buses(const BusRange& r) {
  return "buses " + hex2(r.secondary) + "-" + hex2(r.subordinate);
}

bool overlap(const BusRange& a, const BusRange& b) {
  return a.secondary <= b.subordinate && b.secondary <= a.subordinate;
}

std::string ordinal(size_t k) {
  static const char* const WORDS[] = {"first", "second", "third", "fourth"};
  return k < 4 ? WORDS[k] : std::to_string(k + 1) + "th";
}

// A chain automatic numbering refuses because its range would share buses with an earlier one.
struct Refusal {
  BusRange range;
  std::string holder;  // the earlier range
};

// The ranges automatic numbering gives `count` chains, as the module gives them: from bus_first,
// bus_step buses each, the next chain's first bus advancing by bus_step (modulo 256), a range
// ending at bus FFh at the latest, numbering stopping once the next bus reaches bus_limit, a step
// of 0 giving none, no more than the four configuration maps, and no range that shares a bus with
// an earlier one (that chain and every later one are refused: `refused` says which).
std::vector<BusRange> automatic_ranges(const sim::Platform& p, size_t count,
                                       std::optional<Refusal>* refused) {
  constexpr size_t MAP_ENTRIES = 4;
  std::vector<BusRange> out;
  if (p.bus_step == 0) return out;
  unsigned next = p.bus_first;
  for (size_t k = 0; k < std::min(count, MAP_ENTRIES) && next < p.bus_limit; ++k) {
    const unsigned last = std::min<unsigned>(next + p.bus_step - 1, LAST_BUS);
    BusRange r{next, last, "the " + ordinal(k) + " automatically numbered chain",
               "/platform/bus_step"};
    for (const BusRange& earlier : out) {
      if (!overlap(r, earlier)) continue;
      *refused = Refusal{r, earlier.what + " (" + buses(earlier) + ")"};
      return out;
    }
    out.push_back(std::move(r));
    next = (next + p.bus_step) & 0xFFu;
  }
  return out;
}

class LossFinder {
 public:
  LossFinder(const BoardFile& f, Checker& c) : board_(f.board), c_(c) {}

  void run() {
    bus_ranges();
    one_ended_link_faults();
    extended_access();
  }

 private:
  // A hook's range that holds no bus, hook ranges that share buses, automatic ranges that share
  // buses with a hook's or with each other, and a bus step of 0.
  void bus_ranges() {
    const sim::Platform& p = board_.platform;
    std::vector<BusRange> hooked;
    std::set<std::pair<unsigned, unsigned>> hooked_links;
    if (p.assign_bus_numbers) {
      for (size_t i = 0; i < p.assign_bus_numbers->size(); ++i) {
        const sim::AssignBusEntry& e = (*p.assign_bus_numbers)[i];
        // The first entry for a node and link answers; a later one is never used.
        if (!hooked_links.insert({e.node, e.link}).second) continue;
        const std::string at = "/platform/assign_bus_numbers/" + std::to_string(i);
        const std::string chain =
            "node " + std::to_string(e.node) + " link " + std::to_string(e.link);
        if (e.secondary > e.subordinate) {
          c_.warning(at + "/secondary",
                     "secondary bus " + hex2(e.secondary) + " is above subordinate bus " +
                         hex2(e.subordinate) +
                         ": the module uses the numbers as given, the configuration map entry "
                         "holds no bus, and the chain on " +
                         chain + " is not reached");
          continue;
        }
        hooked.push_back(BusRange{e.secondary, e.subordinate,
                                  "entry " + std::to_string(i) + " (" + chain + ")",
                                  at + "/secondary"});
      }
    }
    // Chains the hook does not number are numbered automatically. The hook names node numbers,
    // which the board does not fix, so every entry is taken to number one of the board's chains:
    // the count is the fewest chains automatic numbering can meet.
    const size_t chains = board_.chains.size();
    const size_t automatic = chains > hooked_links.size() ? chains - hooked_links.size() : 0;
    if (p.bus_step == 0 && automatic > 0) {
      c_.warning("/platform/bus_step",
                 "a bus step of 0 gives no buses: every automatically numbered chain (" +
                     std::to_string(automatic) +
                     (automatic == 1 ? " on this board" : " or more on this board") +
                     ") raises EV_BUS_NUMBERS_EXHAUSTED and is left alone");
    }
    std::optional<Refusal> refused;
    const std::vector<BusRange> automatic_buses = automatic_ranges(p, automatic, &refused);

    for (size_t i = 0; i < hooked.size(); ++i) {
      for (size_t j = 0; j < i; ++j) share(hooked[i], hooked[j]);
      for (const BusRange& a : automatic_buses) share(hooked[i], a);
    }
    if (refused) {
      c_.warning(refused->range.pointer,
                 "the next bus passes FFh and starts again from 00h: " + refused->range.what +
                     " would get " + buses(refused->range) + ", which " + refused->holder +
                     " holds already, so it raises EV_BUS_NUMBERS_EXHAUSTED and is left alone, "
                     "and so is every automatically numbered chain after it");
    }
  }

  void share(const BusRange& r, const BusRange& other) {
    if (!overlap(r, other)) return;
    c_.warning(r.pointer, buses(r) + " overlap " + buses(other) + " of " + other.what +
                              ": two chains cannot share buses, and one of them is lost (the "
                              "module takes the hook's numbers as given, and refuses an "
                              "automatically numbered chain whose buses an earlier chain holds)");
  }

  // Faults that take a link end out of use: the failure flag stays set, the end stops the link,
  // or its type register does not say coherent.
  static std::optional<std::string> stopping_fault(const std::vector<std::string>& faults) {
    for (const std::string& f : faults) {
      if (f == "fail-stuck" || f == "end-of-chain" || f == "tx-off") return f;
      if (f.rfind("type:", 0) == 0 && std::stoul(f.substr(5), nullptr, 0) != COHERENT_LINK_TYPE) {
        return f;
      }
    }
    return std::nullopt;
  }

  // The `links` entry of one end, and its index in the processor's list.
  std::optional<size_t> entry_of(int position, uint8_t link) const {
    const auto& links = board_.processors[static_cast<size_t>(position)].links;
    for (size_t k = 0; k < links.size(); ++k) {
      if (links[k].link == link) return k;
    }
    return std::nullopt;
  }

  std::optional<std::string> end_fault(int position, uint8_t link) const {
    const auto k = entry_of(position, link);
    if (!k) return std::nullopt;
    return stopping_fault(board_.processors[static_cast<size_t>(position)].links[*k].faults);
  }

  static std::string end_name(const std::pair<int, uint8_t>& e) {
    return "processor " + std::to_string(e.first) + " link " + std::to_string(e.second);
  }

  void one_ended_link_faults() {
    for (const sim::CoherentLink& l : board_.coherent_links) {
      for (size_t k = 0; k < 2; ++k) {
        const auto& here = l.ends[k];
        const auto& there = l.ends[1 - k];
        const auto fault = end_fault(here.first, here.second);
        if (!fault || end_fault(there.first, there.second)) continue;
        c_.warning("/processors/" + std::to_string(here.first) + "/links/" +
                       std::to_string(*entry_of(here.first, here.second)) + "/fault",
                   "\"" + *fault + "\" at this end of the coherent link to " + end_name(there) +
                       " only: the other end finds a working link, and the link is lost to the "
                       "fabric");
      }
    }
  }

  // Without extended configuration access a register number's bits 11:8 do not reach the
  // processor: the family 10h registers at 100h and above that the module uses (link extended
  // controls, disabled cores, traffic distribution, ...) are read and written as the register of
  // the same low eight bits. Processor 0's family is the one the module brings the fabric up as;
  // where processor 0 does not answer, the module finds no family and uses none of them.
  void extended_access() {
    const sim::Processor& first = board_.processors[0];
    const sim::FamilyDescription& family = sim::family_description(first.family);
    if (family.family != sim::Family::F10h || !first.answers) return;
    if (board_.extended_config.value_or(family.extended_config)) return;
    c_.warning("/extended_config",
               "extended configuration access is off on a family 10h board: every access the "
               "module makes to a register above FFh (link extended controls, disabled cores, "
               "traffic distribution, ...) lands on the register of the same low eight bits, "
               "below 100h");
  }

  const sim::Board& board_;
  Checker& c_;
};

}  // namespace

void warn_about_losses(const BoardFile& board, Checker& c) {
  LossFinder(board, c).run();
}

}  // namespace htfabric::cli
