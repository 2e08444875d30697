/*
 * Turns a stream of fuzz bytes into a simulated board, manual chain lists and platform hooks. The
 * board is built in fixed steps, processors first, then coherent links, chains, unconnected links,
 * register values and platform settings, with one table of taken links so that no link is used
 * twice. The order of the draws matters: adding, dropping or moving one changes the machine a
 * stored input gives. Once the bytes run out, ranged draws return their lower bound, so building
 * still ends. The hooks, when called, read a separate script whose cursor they share.
 */
#include "random_machine.h"

#include <algorithm>
#include <array>

#include "coherent/topology.h"
#include "sim/family_description.h"

namespace random_machine {
namespace {

using sim::Family;

constexpr int MAX_PROCESSORS = 8;
// Sizes each row of used_, so it must not be smaller than the link count of either family:
// free_link indexes a row up to that count.
constexpr int MOST_LINKS = sim::FAMILY_10H.link_count;
constexpr uint8_t WIDTHS[] = {2, 4, 8, 16};
const char* const LINK_FAULTS[] = {"fail-once", "fail-stuck", "end-of-chain", "tx-off"};
const char* const DEVICE_FAULTS[] = {"ignore-unit-id", "no-slave", "no-cap-list", "cap-loop",
                                     "cap-self-loop"};
// Capability names and their sizes in the device's capability layout.
struct CapabilityKind {
  const char* name;
  uint16_t size;
};
constexpr CapabilityKind CAPABILITIES[] = {
    {"retry", 0x10}, {"gen3", 0x30}, {"msi", 0x10}, {"pm", 0x10}, {"vendor", 0x10}};
// Room for listed capabilities: they start behind the slave capability (40h + 20h) and must end
// at or below 100h.
constexpr uint16_t CAPABILITY_ROOM = 0x100 - 0x60;

template <typename T, size_t N>
const T& pick(FuzzedDataProvider& in, const T (&table)[N]) {
  return table[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// True with probability about one in `n`.
bool one_in(FuzzedDataProvider& in, unsigned n) {
  // With the input used up the draw is 0 and the answer is true, so the rare branches are the ones
  // taken at the end of a short input.
  return in.ConsumeIntegralInRange<unsigned>(0, n - 1) == 0;
}

uint8_t link_count_of(Family f) {
  return sim::family_description(f).link_count;
}

class MachineMaker {
 public:
  MachineMaker(FuzzedDataProvider& in, bool misbehaving) : in_(in), misbehaving_(misbehaving) {}

  // Each step takes links the earlier ones left free, so coherent links come before chains and
  // chains before spare links. An empty input gives one family 10h processor: the count falls to
  // 1, the first family to 0Fh, and one_in then swaps it.
  sim::Board make() {
    sim::Board b;
    b.name = "fuzz";
    b.bootstrap = !one_in(in_, 16);
    if (one_in(in_, 4)) b.extended_config = in_.ConsumeBool();
    const int count = in_.ConsumeIntegralInRange<int>(1, MAX_PROCESSORS);
    const Family first = in_.ConsumeBool() ? Family::F10h : Family::F0Fh;
    for (int p = 0; p < count; ++p) {
      b.processors.push_back(processor(one_in(in_, 6) ? other(first) : first));
    }
    wire(b);
    chains(b);
    spare_links(b);
    register_noise(b);
    platform(b);
    // Done after all the draws, so that clearing the setting does not shift the bytes the other
    // steps read. An unset value counts as access offered.
    if (!misbehaving_ && !offers_extended_access(b)) b.extended_config.reset();
    return b;
  }

 private:
  static Family other(Family f) { return f == Family::F10h ? Family::F0Fh : Family::F10h; }

  sim::Processor processor(Family f) {
    sim::Processor p;
    p.family = f;
    if (one_in(in_, 4)) p.model = in_.ConsumeIntegral<uint8_t>();
    if (one_in(in_, 4)) p.stepping = in_.ConsumeIntegralInRange<uint8_t>(0, 15);
    p.cores = in_.ConsumeIntegralInRange<uint8_t>(1, 4);
    p.disabled_cores = in_.ConsumeIntegralInRange<uint8_t>(0, 15);
    // The repeated 8 is a weight: it comes up in three of six draws here and three of five in the
    // table below.
    static constexpr uint8_t CAPACITY_10H[] = {8, 8, 8, 4, 2, 1};
    static constexpr uint8_t CAPACITY_0FH[] = {8, 8, 8, 2, 1};
    p.capacity = f == Family::F10h ? pick(in_, CAPACITY_10H) : pick(in_, CAPACITY_0FH);
    if (one_in(in_, 4)) {
      // Any link number the family has, drawn without regard to where the chains are placed later.
      p.southbridge_link =
          in_.ConsumeIntegralInRange<uint8_t>(0, static_cast<uint8_t>(link_count_of(f) - 1));
    }
    // Adds the row of free links for this processor. Rows and b.processors share an index, so each
    // call must be followed by one push to the board, as make() does.
    used_.push_back({});
    return p;
  }

  // A free link of processor p, or -1.
  int free_link(const sim::Board& b, int p) {
    const int n = link_count_of(b.processors[p].family);
    // The search starts at a random link and wraps round, so that links are not always filled from
    // 0: with four links and a start of 3 it tries 3, 0, 1, 2. The link found is not marked here;
    // the caller must set used_ itself.
    const int start = in_.ConsumeIntegralInRange<int>(0, n - 1);
    for (int i = 0; i < n; ++i) {
      const int l = (start + i) % n;
      if (!used_[p][l]) return l;
    }
    return -1;
  }

  // Finds the processor's entry for this link or adds one, so that a link has a single entry
  // however often it is asked for. The reference points into the vector: a later call that adds an
  // entry for the same processor can invalidate it, so finish with one end before asking for the
  // next.
  sim::ProcessorLink& end(sim::Board& b, int p, uint8_t link) {
    auto& links = b.processors[p].links;
    for (auto& l : links) {
      if (l.link == link) return l;
    }
    sim::ProcessorLink l;
    l.link = link;
    links.push_back(l);
    return links.back();
  }

  // Each figure is left at its default three times in four, so that most ends differ from the
  // plain case in few ways at once.
  void end_figures(sim::ProcessorLink& e) {
    if (one_in(in_, 4)) e.width_in = pick(in_, WIDTHS);
    if (one_in(in_, 4)) e.width_out = pick(in_, WIDTHS);
    if (one_in(in_, 4)) e.freq_caps = in_.ConsumeIntegral<uint16_t>();
    if (one_in(in_, 5)) faults(e);
  }

  void faults(sim::ProcessorLink& e) {
    const int n = in_.ConsumeIntegralInRange<int>(1, 2);
    for (int i = 0; i < n; ++i) {
      // Values 0 to 3 reach the default case, so a named fault is added in four draws of six, and
      // the two faults with a number in one each, for example "crc:2". With two rounds the same
      // fault can be listed twice.
      switch (in_.ConsumeIntegralInRange<int>(0, 5)) {
        case 4:
          e.faults.push_back("crc:" + std::to_string(in_.ConsumeIntegralInRange<int>(1, 3)));
          break;
        case 5:
          e.faults.push_back("type:" + std::to_string(in_.ConsumeIntegralInRange<int>(0, 31)));
          break;
        default:
          e.faults.push_back(pick(in_, LINK_FAULTS));
          break;
      }
    }
  }

  // Joins two processors by one free link each and returns false, with nothing changed, if either
  // has none left. The callers ignore the result, so a full processor simply gets fewer links.
  bool join(sim::Board& b, int p, int q) {
    const int lp = free_link(b, p);
    if (lp < 0) return false;
    // Marked before the second search, so that a processor joined to itself gets two different
    // links. If only link 2 is free and p equals q, the second search finds nothing and the mark
    // is taken back.
    used_[p][lp] = true;
    const int lq = free_link(b, q);
    if (lq < 0) {
      used_[p][lp] = false;
      return false;
    }
    used_[q][lq] = true;
    sim::CoherentLink c;
    c.ends = {std::pair<int, uint8_t>{p, static_cast<uint8_t>(lp)},
              std::pair<int, uint8_t>{q, static_cast<uint8_t>(lq)}};
    if (one_in(in_, 4)) c.width = pick(in_, WIDTHS);
    if (one_in(in_, 4)) c.freq_caps = in_.ConsumeIntegral<uint16_t>();
    // Gives the two ends capabilities of their own, so that they can disagree; both widths are
    // then set for each end, but the frequencies only half the time.
    if (one_in(in_, 6)) {
      std::array<sim::EndCaps, 2> caps{};
      for (auto& ec : caps) {
        ec.width_in = pick(in_, WIDTHS);
        ec.width_out = pick(in_, WIDTHS);
        if (in_.ConsumeBool()) ec.freq_caps = in_.ConsumeIntegral<uint16_t>();
      }
      c.end_caps = caps;
    }
    b.coherent_links.push_back(c);
    if (one_in(in_, 3)) end_figures(end(b, p, static_cast<uint8_t>(lp)));
    if (one_in(in_, 3)) end_figures(end(b, q, static_cast<uint8_t>(lq)));
    return true;
  }

  void wire(sim::Board& b) {
    const int count = static_cast<int>(b.processors.size());
    // Mostly a connected fabric (each processor joined to an earlier one), then extra links:
    // parallel links, rings, meshes, and now and then a processor joined to itself.
    if (!one_in(in_, 5)) {
      // Joining p to some processor below it makes a tree, so one link per processor is enough to
      // connect them all, provided join finds free links.
      for (int p = 1; p < count; ++p) join(b, p, in_.ConsumeIntegralInRange<int>(0, p - 1));
    }
    const int extra = in_.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < extra; ++i) {
      const int p = in_.ConsumeIntegralInRange<int>(0, count - 1);
      int q = in_.ConsumeIntegralInRange<int>(0, count - 1);
      // Seven times in eight a self link is moved on to the next processor. With a single
      // processor the step leads back to 0, so all its extra links are self links.
      if (q == p && !one_in(in_, 8)) q = (p + 1) % count;
      join(b, p, q);
    }
  }

  sim::Device device() {
    sim::Device d;
    if (one_in(in_, 3)) d.id = in_.ConsumeIntegral<uint32_t>();
    // Usually one to three units; one time in four the whole range 0 to 31, which takes in a
    // device with no units.
    d.units = one_in(in_, 4) ? in_.ConsumeIntegralInRange<uint8_t>(0, 31)
                             : in_.ConsumeIntegralInRange<uint8_t>(1, 3);
    d.upstream_link = in_.ConsumeIntegralInRange<uint8_t>(0, 1);
    uint16_t room = CAPABILITY_ROOM;
    const int caps = in_.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < caps; ++i) {
      const CapabilityKind& c = pick(in_, CAPABILITIES);
      // The first capability that does not fit ends the list. The room is A0h: three of "gen3" use
      // 90h and leave 10h, so a fourth stops the list while a "retry" would still fit.
      if (c.size > room) break;
      room = static_cast<uint16_t>(room - c.size);
      d.capabilities.push_back(c.name);
    }
    for (auto& l : d.links) {
      if (!one_in(in_, 3)) continue;
      l.width_in = pick(in_, WIDTHS);
      l.width_out = pick(in_, WIDTHS);
      l.freq_caps = in_.ConsumeIntegral<uint16_t>();
    }
    if (one_in(in_, 5)) {
      const int n = in_.ConsumeIntegralInRange<int>(1, 2);
      for (int i = 0; i < n; ++i) d.faults.push_back(pick(in_, DEVICE_FAULTS));
    }
    return d;
  }

  void chains(sim::Board& b) {
    const int count = static_cast<int>(b.processors.size());
    const int chains = in_.ConsumeIntegralInRange<int>(0, 5);
    for (int i = 0; i < chains; ++i) {
      // The first chain goes on processor 0 (the southbridge chain, usually).
      const int p = i == 0 ? 0 : in_.ConsumeIntegralInRange<int>(0, count - 1);
      const int l = free_link(b, p);
      // A processor with no free link loses this chain, so the names can have gaps, such as c0 and
      // c2.
      if (l < 0) continue;
      used_[p][l] = true;
      const std::string name = "c" + std::to_string(i);
      sim::ProcessorLink& e = end(b, p, static_cast<uint8_t>(l));
      e.chain = name;
      if (one_in(in_, 4)) end_figures(e);
      // Now and then a chain long enough to fill the port table or exhaust the UnitIDs.
      const int devices = one_in(in_, 8) ? in_.ConsumeIntegralInRange<int>(0, 70)
                                         : in_.ConsumeIntegralInRange<int>(0, 4);
      // Indexing creates the chain even when no device follows, so the name stored in the link
      // entry always has a chain to refer to.
      auto& list = b.chains[name].devices;
      for (int d = 0; d < devices; ++d) list.push_back(device());
    }
  }

  // Listed links with nothing behind them: present but unconnected, often with a fault that makes
  // them look like something they are not.
  void spare_links(sim::Board& b) {
    const int count = static_cast<int>(b.processors.size());
    const int spares = in_.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < spares; ++i) {
      const int p = in_.ConsumeIntegralInRange<int>(0, count - 1);
      const int l = free_link(b, p);
      if (l < 0) continue;
      used_[p][l] = true;
      // The entry alone lists the link. No chain is named and no coherent link made, which leaves
      // it unconnected, and the mark in used_ keeps a second spare off it.
      sim::ProcessorLink& e = end(b, p, static_cast<uint8_t>(l));
      if (in_.ConsumeBool()) faults(e);
    }
  }

  // Raw reset values anywhere in a processor's five functions.
  void register_noise(sim::Board& b) {
    const int count = static_cast<int>(b.processors.size());
    const int n = one_in(in_, 2) ? 0 : in_.ConsumeIntegralInRange<int>(1, 8);
    for (int i = 0; i < n; ++i) {
      const int p = in_.ConsumeIntegralInRange<int>(0, count - 1);
      const auto function = in_.ConsumeIntegralInRange<uint8_t>(0, 4);
      // Scaled to a register offset that is a multiple of 4, from 0 to FFCh: a draw of 41h gives
      // 104h.
      const auto reg = static_cast<uint16_t>(in_.ConsumeIntegralInRange<uint16_t>(0, 0x3FF) * 4);
      const auto value = in_.ConsumeIntegral<uint32_t>();
      // The test comes after the draws so that both modes read the same bytes. If a function and
      // register come up twice for a processor, the later value stands.
      if (misbehaving_) b.processors[p].registers[sim::RegisterKey{function, reg}] = value;
    }
  }

  void platform(sim::Board& b) {
    sim::Platform& pl = b.platform;
    if (one_in(in_, 2)) {
      pl.bus_first = in_.ConsumeIntegral<uint8_t>();
      pl.bus_limit = in_.ConsumeIntegral<uint8_t>();
      pl.bus_step = in_.ConsumeIntegral<uint8_t>();
    }
    // Without this hook the machine fuzzer sees no events, so it does not hold such a run to its
    // soundness property.
    pl.notify_event = !one_in(in_, 8);
    // The list may come back with no graphs in it; it is still set, which differs from a platform
    // that gives none.
    if (one_in(in_, 4)) pl.topologies = topologies(static_cast<int>(b.processors.size()));
  }

  // A platform list of graphs: built-in graphs with a few bytes changed, or random bytes.
  std::vector<std::vector<uint8_t>> topologies(int processors) {
    std::vector<std::vector<uint8_t>> list;
    const TopologyGraph* const* builtin = htfabric::builtin_topologies();
    size_t builtin_count = 0;
    while (builtin[builtin_count] != nullptr) ++builtin_count;
    const int graphs = in_.ConsumeIntegralInRange<int>(0, 4);
    for (int g = 0; g < graphs; ++g) {
      std::vector<uint8_t> bytes;
      if (in_.ConsumeBool()) {
        const TopologyGraph* src =
            builtin[in_.ConsumeIntegralInRange<size_t>(0, builtin_count - 1)];
        // A graph is its node count n followed by 2 * n * n bytes, so one of four nodes takes 33
        // bytes in all.
        const size_t n = src[0];
        bytes.assign(src, src + 1 + 2 * n * n);
        const int changes = in_.ConsumeIntegralInRange<int>(0, 3);
        for (int c = 0; c < changes; ++c) {
          // The index starts at 1 to spare the node count: changing it would make the graph's
          // stated size disagree with the bytes copied.
          bytes[in_.ConsumeIntegralInRange<size_t>(1, bytes.size() - 1)] =
              in_.ConsumeIntegral<uint8_t>();
        }
      } else {
        // Half the time the count matches the board, so that the graph can apply to it; otherwise
        // it runs from 0 to 9, one more than the processors a board can have. A count of 0 leaves
        // just the count byte.
        const auto n = one_in(in_, 2) ? static_cast<uint8_t>(processors)
                                      : in_.ConsumeIntegralInRange<uint8_t>(0, 9);
        bytes.push_back(n);
        for (size_t i = 0; i < 2u * n * n; ++i) bytes.push_back(in_.ConsumeIntegral<uint8_t>());
      }
      list.push_back(std::move(bytes));
    }
    return list;
  }

  FuzzedDataProvider& in_;
  bool misbehaving_;
  // used_[p][l] is true once link l of processor p serves a coherent link, a chain or a spare.
  std::vector<std::array<bool, MOST_LINKS>> used_;
};

}  // namespace

sim::Board random_board(FuzzedDataProvider& in, bool misbehaving) {
  return MachineMaker(in, misbehaving).make();
}

bool offers_extended_access(const sim::Board& b) {
  // Only processor 0 decides: with family 0Fh there, the answer is true even if extended_config is
  // false and other processors are family 10h.
  if (b.processors.empty() || b.processors[0].family != Family::F10h) return true;
  return b.extended_config.value_or(true);
}

bool misbehaves(const sim::Board& b) {
  // Judged from the board and not from the flag it was drawn with, so a board drawn with
  // misbehaving set but given neither kind of trouble counts as well behaved.
  const bool noise = std::any_of(b.processors.begin(), b.processors.end(),
                                 [](const sim::Processor& p) { return !p.registers.empty(); });
  return noise || !offers_extended_access(b);
}

// Manual chain lists the hook hands out: a UnitID section of (device, UnitID) pairs and a chain
// order section, each closed by FFh, as the platform must give them. Their bytes stay in place for
// the whole run.
std::vector<std::vector<uint8_t>> chain_lists(FuzzedDataProvider& in) {
  std::vector<std::vector<uint8_t>> lists;
  // At least one list, since the chain list hook takes a script byte modulo the number of lists.
  const int count = in.ConsumeIntegralInRange<int>(1, 3);
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> list;
    const int pairs = in.ConsumeIntegralInRange<int>(0, 6);
    for (int k = 0; k < pairs; ++k) {
      // The device byte stops at FEh because FFh in its place would close the section early. The
      // UnitID after it may be any byte. With no pairs and no order entries the list is just FFh,
      // FFh.
      list.push_back(in.ConsumeIntegralInRange<uint8_t>(0, 0xFE));
      list.push_back(in.ConsumeIntegral<uint8_t>());
    }
    list.push_back(0xFF);
    const int order = one_in(in, 8) ? in.ConsumeIntegralInRange<int>(0, 70)
                                    : in.ConsumeIntegralInRange<int>(0, 6);
    for (int k = 0; k < order; ++k) list.push_back(in.ConsumeIntegralInRange<uint8_t>(0, 0xFE));
    list.push_back(0xFF);
    lists.push_back(std::move(list));
  }
  return lists;
}

namespace {

// Reports an index above 15. The machine fuzzer's report aborts the process; with one that
// returns, the hook carries on and answers as usual.
void check_selected_frequency(uint8_t freq, const char* where, Finding report) {
  if (freq > 15)
    report(std::string(where) + " was asked with frequency index " + std::to_string(freq));
}

// Hooks that answer from the script. A hook is installed or left out (NULL) by the fuzz input.
}  // namespace

sim::HookOverrides hooks(FuzzedDataProvider& in, Script& s,
                         const std::vector<std::vector<uint8_t>>& lists, Finding report) {
  sim::HookOverrides h;
  // One bit per hook, bits 0 to 10; the rest are unused. A mask of 5 installs skip_link and
  // manual_chain_list only, and an input already used up gives 0 and no hooks.
  const auto mask = in.ConsumeIntegral<uint16_t>();
  auto installed = [mask](int bit) { return ((mask >> bit) & 1u) != 0; };
  if (installed(0)) {
    h.skip_link = [&s](uint8_t, uint8_t) {
      // A first byte below 24 lets a second one give the answer: 10 then 3 returns 3 and notes a
      // forced answer, while 200, or 10 then 0, returns 0 and notes nothing.
      const uint8_t skip = s.next() < 24 ? s.next() : 0;
      if (skip != 0) s.note_forced();
      return skip;
    };
  }
  if (installed(1)) {
    h.assign_bus_numbers = [&s](uint8_t, uint8_t, uint8_t* secondary, uint8_t* subordinate) {
      // Half of the byte values decline. Otherwise the two bus numbers are drawn independently, so
      // the subordinate can be below the secondary.
      if (s.next() < 128) return uint8_t{0};
      *secondary = s.next();
      *subordinate = s.next();
      s.note_forced();
      return uint8_t{1};
    };
  }
  if (installed(2)) {
    h.manual_chain_list = [&s, &lists](uint8_t, uint8_t, const uint8_t** list) {
      if (s.next() < 96) return uint8_t{0};
      *list = lists[s.next() % lists.size()].data();
      s.note_forced();
      return uint8_t{1};
    };
  }
  if (installed(3)) {
    h.override_device_caps = [&s](uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint32_t,
                                  uint8_t, uint8_t* width_in, uint8_t* width_out,
                                  uint16_t* freq_caps) {
      // Returning here leaves the caller's values as they were. Past this point the answer counts
      // as forced, even if the bytes drawn happen to equal those values.
      if (s.next() < 128) return;
      s.note_forced();
      *width_in = s.next();
      *width_out = s.next();
      *freq_caps = s.next16();
    };
  }
  if (installed(4)) {
    h.limit_processor_link = [&s](uint8_t, uint8_t, uint8_t, uint8_t, uint8_t* near_to_far,
                                  uint8_t* far_to_near, uint16_t* freq_mask) {
      if (s.next() < 128) return;
      s.note_forced();
      *near_to_far = s.next();
      *far_to_near = s.next();
      *freq_mask = s.next16();
    };
  }
  if (installed(5)) {
    h.limit_io_link = [&s](uint8_t, uint8_t, uint8_t, uint8_t* width_down, uint8_t* width_up,
                           uint16_t* freq_mask) {
      if (s.next() < 128) return;
      s.note_forced();
      *width_down = s.next();
      *width_up = s.next();
      *freq_mask = s.next16();
    };
  }
  // This hook and the next two answer with a plain script byte and do not note it as forced, so a
  // run that uses them can still be held to the soundness property.
  if (installed(6)) h.skip_regang = [&s](uint8_t, uint8_t, uint8_t, uint8_t) { return s.next(); };
  if (installed(7)) h.custom_traffic = [&s]() { return s.next(); };
  if (installed(8)) h.custom_buffers = [&s](uint8_t) { return s.next(); };
  // The port overrides see the module's selection (checked) and may change it; the frequency they
  // leave is kept an index, as platform code must.
  if (installed(9)) {
    h.override_io_port = [&s, report](uint8_t, uint8_t, uint8_t, uint8_t, uint8_t* width_in,
                                      uint8_t* width_out, uint8_t* freq) {
      // Checked before the script is read, so that the module's own choice is tested on each call,
      // including those where the hook declines to change it.
      check_selected_frequency(*freq, "override_io_port", report);
      if (s.next() < 128) return;
      s.note_forced();
      *width_in = s.next();
      *width_out = s.next();
      *freq = s.next() & 0xF;
    };
  }
  if (installed(10)) {
    h.override_processor_port = [&s, report](uint8_t, uint8_t, uint8_t* width_in,
                                             uint8_t* width_out, uint8_t* freq) {
      check_selected_frequency(*freq, "override_processor_port", report);
      if (s.next() < 128) return;
      s.note_forced();
      *width_in = s.next();
      *width_out = s.next();
      *freq = s.next() & 0xF;
    };
  }
  return h;
}

}  // namespace random_machine
