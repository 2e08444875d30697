// Builds the machine from a board: validates the wiring, then describes every processor's and
// device's registers by the tables of their register blocks.
#include <algorithm>
#include <optional>
#include <sstream>

#include "hw/device_registers.h"
#include "hw/link_block_registers.h"
#include "hw/node_registers.h"
#include "sim/board_defaults.h"
#include "sim/family_description.h"
#include "sim/machine_impl.h"
#include "sim/register_codes.h"

namespace sim {
namespace {

namespace lb = htfabric::link_block;
namespace nr = htfabric::node_reg;
namespace dev = htfabric::device;

// These masks serve three roles in the register rows below: bits set at reset, read-only bits, and
// bits cleared by writing one. A mask is already in place, so it combines by OR with the results
// of place() without shifting.
constexpr uint32_t LINK_FAILURE_BIT = lb::LINK_FAILURE.mask();
constexpr uint32_t END_OF_CHAIN_BIT = lb::END_OF_CHAIN.mask();
constexpr uint32_t TRANSMITTER_OFF_BIT = lb::TRANSMITTER_OFF.mask();
constexpr uint32_t CRC_ERROR_BITS = lb::CRC_ERRORS.mask();
constexpr uint32_t LINK_WIDTH_CAP_BITS = 0x00FF0000u;  // bits 23:16: both width capability codes
constexpr uint32_t FREQUENCY_CAP_BITS = lb::FREQUENCY_CAPS.mask();
constexpr uint32_t LINK_TYPE_BITS = lb::LINK_TYPE_CODE.mask();
constexpr uint32_t DEVICE_LINK_ERROR_BITS = dev::LINK_ERRORS.mask();
constexpr uint32_t CLOCK_FIGURE_DEFAULT = 0x0000000Eu;  // F3:D4h: every frequency allowed

[[noreturn]] void fail(const std::string& message) {
  throw BoardError(message);
}

std::string processor_name(int position) {
  return "processors[" + std::to_string(position) + "]";
}

const char* family_name(Family f) {
  return family_description(f).name;
}

// Turns a width in bits into its register code, or throws with the board path in `where`. Each
// width passes through here before it is placed in a capability field, so no register holds a code
// for a width the board language does not allow.
uint8_t checked_width(uint8_t bits, const std::string& where) {
  const std::optional<uint8_t> code = link_width_code(bits);
  if (!code) {
    fail(where + ": width " + std::to_string(bits) + " is not a link width (2, 4, 8 or 16)");
  }
  return *code;
}

// Capacity field of F3:E8h, in place.
uint32_t capacity_field(const Processor& p, int position) {
  const FamilyDescription& f = family_description(p.family);
  // The family's own encoding decides which node counts exist; a negative code means this count
  // has none, and the board is refused rather than rounded to a near value.
  const int code = capacity_code(f, p.capacity);
  if (code < 0) {
    fail(processor_name(position) + ".capacity: " + std::to_string(p.capacity) +
         " nodes cannot be encoded on family " + f.name + " (" + f.capacity_list + ")");
  }
  return f.capacity_field.place(static_cast<uint32_t>(code));
}

struct LinkFaults {
  uint32_t control = 0;  // +04h bits set at reset
  bool stuck = false;    // the failure flag does not clear
  // Empty leaves the link type to be derived from the wiring; type:0 is a real override, so zero
  // cannot stand for "no fault".
  std::optional<uint8_t> type;
};

// Collects the faults of one link. Control bits accumulate, so the order of the names does not
// matter for them, while a later type:N replaces an earlier one. Any unknown name throws, so a
// misspelt fault cannot pass as a healthy link.
LinkFaults parse_faults(const std::vector<std::string>& faults, const std::string& where) {
  LinkFaults f;
  for (const std::string& s : faults) {
    if (s == "fail-once") {
      f.control |= LINK_FAILURE_BIT;
    } else if (s == "fail-stuck") {
      f.control |= LINK_FAILURE_BIT;
      f.stuck = true;
    } else if (s == "end-of-chain") {
      f.control |= END_OF_CHAIN_BIT;
    } else if (s == "tx-off") {
      // rfind with start position 0 can match only at the beginning of the string, which makes it
      // a prefix test.
      f.control |= TRANSMITTER_OFF_BIT;
    } else if (s.rfind("crc:", 0) == 0 || s.rfind("type:", 0) == 0) {
      const bool crc = s[0] == 'c';
      const std::string number = s.substr(crc ? 4 : 5);
      unsigned long n = 0;
      size_t used = 0;
      try {
        // Base 0 accepts decimal, 0x and leading-zero octal numbers. `used` receives the count of
        // characters consumed: for "crc:1x" it is 1 while the number text has 2, so the check
        // below rejects it. A failed conversion is reported as used == 0 and ends in the same
        // message.
        n = std::stoul(number, &used, 0);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != number.size() || (crc && (n < 1 || n > 3)) || (!crc && n > 31)) {
        fail(where + ": fault '" + s + "' needs " + (crc ? "crc:1 to crc:3" : "type:0 to type:31"));
      }
      if (crc) {
        // A CRC error also raises the link failure flag: crc:2 places 2 in the error field and
        // sets the failure bit beside it. Both are cleared by writing one unless fail-stuck is
        // listed too, which holds the failure bit alone.
        f.control |= lb::CRC_ERRORS.place(static_cast<uint32_t>(n)) | LINK_FAILURE_BIT;
      } else {
        f.type = static_cast<uint8_t>(n);
      }
    } else {
      fail(where + ": unknown fault '" + s +
           "' (fail-once, fail-stuck, crc:N, end-of-chain, tx-off, type:N)");
    }
  }
  return f;
}

}  // namespace

// The extra fault from the options joins the board's list before sorting, because a run walks the
// list once with `next_fault` and needs ascending access indices. The stable sort keeps board
// order for equal indices, with the option's fault last among them.
Machine::Impl::Impl(Board b, MachineOptions o) : board(std::move(b)), options(o) {
  access_faults = board.access_faults;
  if (options.fault) access_faults.push_back(*options.fault);
  std::stable_sort(
      access_faults.begin(), access_faults.end(),
      [](const AccessFault& x, const AccessFault& y) { return x.access_index < y.access_index; });
  build();
  build_platform_config(&board_config, nullptr);
}

void Machine::Impl::build() {
  if (board.processors.empty()) fail("the board has no processors");
  // Node numbers are three bits wide and map to devices 18h to 1Fh, so a ninth processor could not
  // be given a number of its own.
  if (board.processors.size() > 8) fail("the board has more than 8 processors");
  const int count = static_cast<int>(board.processors.size());
  processors.resize(board.processors.size());

  // Every chain gets its index before any link is read, so links can refer to chains by name.
  // Wires store the index, not a pointer, which stays valid while the vector grows.
  for (const auto& [name, description] : board.chains) {
    ChainState c;
    c.name = name;
    chain_index[name] = static_cast<int>(chains.size());
    chains.push_back(std::move(c));
  }

  // First pass over the processors: link counts and chain wires. It must finish before the
  // coherent links are read, since those check their ends against both.
  for (int p = 0; p < count; ++p) {
    const Processor& desc = board.processors[p];
    ProcessorState& ps = processors[p];
    ps.family = desc.family;
    ps.answers = desc.answers;
    ps.link_count = family_description(desc.family).link_count;
    for (size_t i = 0; i < desc.links.size(); ++i) {
      const ProcessorLink& e = desc.links[i];
      const std::string where = processor_name(p) + ".links[" + std::to_string(i) + "]";
      if (e.link >= ps.link_count) {
        fail(where + ".link: a family " + family_name(desc.family) + " processor has links 0 to " +
             std::to_string(ps.link_count - 1) + ", not " + std::to_string(e.link));
      }
      if (ps.present[e.link]) {
        fail(where + ": link " + std::to_string(e.link) + " of " + processor_name(p) +
             " is listed twice");
      }
      // A listed link counts as present even with no chain: the entry may only carry faults or
      // figures for a link that coherent_links wires up later, or that leads nowhere.
      ps.present[e.link] = true;
      if (e.chain.empty()) continue;
      auto it = chain_index.find(e.chain);
      if (it == chain_index.end()) fail(where + ".chain: no chain named '" + e.chain + "'");
      ChainState& c = chains[it->second];
      // The owner stays -1 until a link claims the chain, so a second claim is caught here and a
      // chain nobody claimed is caught after the coherent links.
      if (c.owner >= 0) {
        fail(where + ".chain: chain '" + e.chain + "' is already attached to " +
             processor_name(c.owner) + " link " + std::to_string(c.owner_link));
      }
      c.owner = p;
      c.owner_link = e.link;
      ps.wires[e.link] = Wire{Wire::Kind::Chain, it->second, 0};
    }
  }

  for (size_t i = 0; i < board.coherent_links.size(); ++i) {
    const CoherentLink& c = board.coherent_links[i];
    const std::string where = "coherent_links[" + std::to_string(i) + "]";
    // Each end is checked and then wired to the opposite one. With ends (0, 1) and (2, 3),
    // processor 0's link 1 gets peer 2 link 3, and processor 2's link 3 gets peer 0 link 1. The
    // peer stored on the first turn is validated on the second.
    for (int e = 0; e < 2; ++e) {
      const auto [p, l] = c.ends[e];
      const std::string end = where + ".ends[" + std::to_string(e) + "]";
      if (p < 0 || p >= count) {
        fail(end + ": there is no processor at position " + std::to_string(p));
      }
      if (l >= processors[p].link_count) {
        fail(end + ": a family " + std::string(family_name(processors[p].family)) +
             " processor has links 0 to " + std::to_string(processors[p].link_count - 1) +
             ", not " + std::to_string(l));
      }
      Wire& w = processors[p].wires[l];
      // Catches a link shared with a chain or another coherent link, and also a coherent link
      // whose two ends are the same: the first turn fills the wire and the second finds it taken.
      if (w.kind != Wire::Kind::None) {
        fail(end + ": " + processor_name(p) + " link " + std::to_string(l) +
             " is already used by " +
             (w.kind == Wire::Kind::Chain
                  ? "chain '" + chains[w.peer].name + "'"
                  : processor_name(w.peer) + " link " + std::to_string(w.peer_link)));
      }
      const auto [q, m] = c.ends[1 - e];
      w = Wire{Wire::Kind::Processor, q, m};
      processors[p].present[l] = true;
    }
    // The returned code is dropped; the call is made only for its check, so that a bad width is
    // reported under the coherent link's own path.
    if (c.width) checked_width(*c.width, where + ".width");
  }

  for (const ChainState& c : chains) {
    if (c.owner < 0) fail("chains." + c.name + ": the chain is not attached to any processor link");
  }

  // The resolved links point into board.links and board.coherent_links entries, and the messages
  // below compute indices from those pointers. The board's vectors must therefore not change while
  // `resolved` is in use.
  const ResolvedBoard resolved = resolve_defaults(board);
  for (int p = 0; p < count; ++p) {
    const Processor& desc = board.processors[p];
    const ResolvedProcessor& rp = resolved.processors[p];
    const FamilyDescription& family = *rp.family;
    ProcessorState& ps = processors[p];
    const std::string where = processor_name(p);
    if (desc.cores < 1 || desc.cores > 4) {
      fail(where + ".cores: " + std::to_string(desc.cores) + " (1 to 4)");
    }
    if (desc.disabled_cores > 0xF) fail(where + ".disabled_cores: a mask of bits 3:0 only");
    const uint8_t model = rp.model;
    const uint8_t stepping = rp.stepping;
    if (stepping > 0xF) fail(where + ".stepping: 0 to 15");
    const uint8_t southbridge = rp.southbridge_link;
    if (southbridge >= ps.link_count) {
      fail(where + ".southbridge_link: link " + std::to_string(southbridge) + " does not exist");
    }

    RegisterFile& r = ps.regs;
    // A row holds the register, its reset value, its read-only bits and its write-one-to-clear
    // bits. Two trailing zeros therefore make a plain writable register.
    std::vector<RegisterRow> function0;
    for (uint16_t d = 0; d < nr::ROUTE_ENTRIES.count; ++d) {
      function0.push_back({nr::ROUTE_ENTRIES.reg(d), route_self(family), 0, 0});
    }
    function0.push_back({nr::UNIT_ID, nr::SOUTHBRIDGE_LINK.place(southbridge), 0, 0});
    function0.push_back({nr::ROUTING_CONTROL, nr::ROUTING_DISABLED.place(1), 0, 0});
    r.define(processor_offset(0, 0), function0);

    // The model is split over two fields: model 1Ah puts 1 in the extended field through the shift
    // by four.
    const uint32_t signature = nr::EXTENDED_FAMILY.place(family.extended_family) |
                               nr::BASE_FAMILY.place(family.base_family) |
                               nr::EXTENDED_MODEL.place(model >> 4u) | nr::BASE_MODEL.place(model) |
                               nr::STEPPING.place(stepping);
    // Both registers are wholly read-only. The core count is stored less one, so four cores read
    // as 3; the range check above keeps zero cores from wrapping around.
    std::vector<RegisterRow> function3 = {
        {nr::CPUID_FAMILY_MODEL, signature, ALL_ONES, 0},
        {nr::NB_CAPABILITIES, nr::CORES_ON_NODE.place(desc.cores - 1u) | capacity_field(desc, p),
         ALL_ONES, 0},
    };
    // The mask is range-checked for every family, but the register is described only for families
    // that have it.
    if (family.has_disabled_cores) {
      function3.push_back({nr::DISABLED_CORES, desc.disabled_cores, 0xFu, 0});
    }
    if (family.has_clock_figure) {
      function3.push_back({nr::CLOCK_CONTROL, CLOCK_FIGURE_DEFAULT, 0, 0});
    }
    r.define(processor_offset(3, 0), function3);

    for (uint8_t l = 0; l < ps.link_count; ++l) {
      // Null means that neither a links entry nor a coherent link mentions this link. When both
      // do, the links entry supplies the path and the faults.
      const ResolvedLink* link = rp.link(l);
      // The board path of the link, for messages: its own entry, else its coherent link's end.
      std::string link_where;
      LinkFaults faults;
      if (link != nullptr && link->listed != nullptr) {
        link_where = where + ".links[" + std::to_string(link->listed - desc.links.data()) + "]";
        faults = parse_faults(link->listed->faults, link_where + ".fault");
      } else if (link != nullptr) {
        link_where = "coherent_links[" +
                     std::to_string(link->coherent - board.coherent_links.data()) + "].ends[" +
                     std::to_string(link->coherent_end) + "]";
      }
      // An unused link still gets its register block, with zero capabilities and type 0 that
      // writes cannot change, so a scan over all link numbers of the family reads a link with
      // nothing connected.
      if (link == nullptr) {
        r.define(link_block_offset(l), std::vector<RegisterRow>{
                                           {lb::LINK_CONTROL, 0, LINK_WIDTH_CAP_BITS, 0},
                                           {lb::LINK_FREQUENCY, 0, FREQUENCY_CAP_BITS, 0},
                                           {lb::LINK_TYPE, 0, LINK_TYPE_BITS, 0},
                                       });
        continue;
      }
      const LinkFigures& figures = link->figures;
      const uint32_t control =
          faults.control | lb::WIDTH_OUT_CAP.place(checked_width(figures.width_out, link_where)) |
          lb::WIDTH_IN_CAP.place(checked_width(figures.width_in, link_where));
      // fail-stuck moves the failure bit from the write-one-to-clear mask to the read-only mask:
      // it is set at reset and no write removes it. The CRC bits stay clearable in either case.
      const uint32_t w1c = CRC_ERROR_BITS | (faults.stuck ? 0 : LINK_FAILURE_BIT);
      const uint32_t ro = LINK_WIDTH_CAP_BITS | (faults.stuck ? LINK_FAILURE_BIT : 0);
      uint32_t type = 0;
      if (ps.wires[l].kind == Wire::Kind::Processor) type = lb::LINK_TYPE_COHERENT;
      if (ps.wires[l].kind == Wire::Kind::Chain) type = lb::LINK_TYPE_NONCOHERENT;
      // The fault changes only what the type register reports; the wire keeps its kind, so the
      // register can disagree with the physical connection.
      if (faults.type) type = *faults.type;
      r.define(link_block_offset(l),
               std::vector<RegisterRow>{
                   {lb::LINK_CONTROL, control, ro, w1c},
                   {lb::LINK_FREQUENCY, lb::FREQUENCY_CAPS.place(figures.freq_caps),
                    FREQUENCY_CAP_BITS, 0},
                   {lb::LINK_TYPE, type, LINK_TYPE_BITS, 0},
               });
    }

    // The board's explicit values come last so that they replace the reset values computed above.
    // Only the reset value is given here, not the read-only or clearing masks.
    for (const auto& [key, value] : desc.registers) {
      std::ostringstream name;
      // The function number is widened because a byte-sized integer would print as a character,
      // and it is written before std::hex takes effect for the register.
      name << where << ".registers[\"F" << unsigned{key.function} << ":" << std::hex
           << std::uppercase << key.reg << "\"]";
      if (key.function >= PROCESSOR_FUNCTIONS) fail(name.str() + ": functions 0 to 4 only");
      if (key.reg >= FUNCTION_BYTES || (key.reg & 3) != 0) {
        fail(name.str() + ": a register is a multiple of 4 below 1000h");
      }
      r.set_reset_value(processor_offset(key.function, key.reg), value);
    }
  }

  for (auto& [name, description] : board.chains)
    build_chain(chains[chain_index[name]], description);

  extended_config = resolved.extended_config;
  reset_processor_state();  // the register files hold their reset values since definition
}

// Builds the devices in board order, index 0 next to the processor. Capabilities are first laid
// out and only then turned into rows, because each header needs the offset of the one after it.
void Machine::Impl::build_chain(ChainState& chain, const Chain& description) {
  for (size_t i = 0; i < description.devices.size(); ++i) {
    const Device& d = description.devices[i];
    const std::string where = "chains." + chain.name + ".devices[" + std::to_string(i) + "]";
    if (d.units > 31) fail(where + ".units: 0 to 31");
    if (d.upstream_link > 1) fail(where + ".upstream_link: 0 or 1");
    bool no_slave = false, no_cap_list = false, ignore_unit_id = false, loop = false,
         self_loop = false;
    for (const std::string& f : d.faults) {
      if (f == "no-slave") {
        no_slave = true;
      } else if (f == "no-cap-list") {
        no_cap_list = true;
      } else if (f == "ignore-unit-id") {
        ignore_unit_id = true;
      } else if (f == "cap-loop") {
        loop = true;
      } else if (f == "cap-self-loop") {
        self_loop = true;
      } else {
        fail(where + ".faults: unknown fault '" + f +
             "' (ignore-unit-id, no-slave, no-cap-list, cap-loop, cap-self-loop)");
      }
    }

    DeviceState ds;
    ds.units = d.units;
    // Capability layout: from 40h, the slave capability (20h bytes) and then the listed ones.
    struct Placed {
      std::string name;
      uint16_t offset;
      uint32_t header;  // without the next pointer
    };
    std::vector<Placed> placed;
    uint16_t next = dev::FIRST_CAPABILITY_OFFSET;
    if (!no_slave) {
      const uint32_t header = dev::SLAVE_CAPABILITY | dev::UNIT_COUNT.place(d.units) |
                              dev::MASTER_HOST_LINK.place(d.upstream_link);
      placed.push_back({"slave", next, header});
      // With the slave capability at 40h the next one starts at 60h; a retry capability there
      // takes 10h bytes, so a gen3 one would follow at 70h and end at A0h.
      next = static_cast<uint16_t>(next + 0x20);
    }
    for (const std::string& c : d.capabilities) {
      uint32_t header = 0;
      uint16_t size = 0x10;
      if (c == "retry") {
        header = dev::RETRY_CAPABILITY;
      } else if (c == "gen3") {
        header = dev::GEN3_CAPABILITY;
        size = 0x30;
      } else if (c == "msi") {
        header = 0x05;
      } else if (c == "pm") {
        header = 0x01;
      } else if (c == "vendor") {
        header = 0x09;
      } else {
        fail(where + ".capabilities: unknown capability '" + c +
             "' (retry, gen3, msi, pm, vendor)");
      }
      placed.push_back({c, next, header});
      next = static_cast<uint16_t>(next + size);
    }
    // `next` is the first free offset, so exactly 100h is still a full but valid layout.
    if (next > 0x100) fail(where + ".capabilities: the capabilities do not fit below 100h");

    // no-cap-list clears only the status bit that announces the list. The pointer, the
    // capabilities and their recorded offsets remain, so software that ignores the bit would still
    // find them.
    const bool has_list = !placed.empty() && !no_cap_list;
    std::vector<RegisterRow> rows = {
        {dev::ID, d.id, ALL_ONES, 0},
        {dev::STATUS_COMMAND, has_list ? dev::CAPABILITIES_LIST.mask() : 0u, 0xFFFF0000u, 0},
        {dev::CAPABILITIES_POINTER, placed.empty() ? 0u : placed.front().offset,
         dev::FIRST_CAPABILITY.mask(), 0},
    };
    for (size_t k = 0; k < placed.size(); ++k) {
      const Placed& c = placed[k];
      uint16_t pointer = k + 1 < placed.size() ? placed[k + 1].offset : 0;
      // Only the last capability's pointer is altered. With slave at 40h and retry at 60h, retry
      // normally points to 0, with cap-self-loop to 60h, and with cap-loop to 40h. If both are
      // listed, cap-loop wins because it is applied second.
      if (k + 1 == placed.size() && self_loop) pointer = c.offset;
      if (k + 1 == placed.size() && loop) pointer = placed.front().offset;
      const uint32_t header = c.header | dev::NEXT_CAPABILITY.place(pointer);
      ds.capability_offsets.push_back({c.name, c.offset});
      if (c.name == "slave") {
        ds.slave_offset = c.offset;
        // The base UnitID is the one writable field of this header. Under ignore-unit-id the mask
        // is empty, its complement makes the whole register read-only, and the device keeps UnitID
        // 0 whatever is written.
        const uint32_t writable_unit_id = ignore_unit_id ? 0u : dev::BASE_UNIT_ID.mask();
        rows.push_back({c.offset, header, ~writable_unit_id, 0});
        for (uint8_t link = 0; link < dev::DEVICE_LINKS; ++link) {
          const DeviceLink& dl = d.links[link];
          const std::string lw = where + ".links[" + std::to_string(link) + "]";
          const uint32_t widths = dev::WIDTH_OUT_CAP.place(checked_width(dl.width_out, lw)) |
                                  dev::WIDTH_IN_CAP.place(checked_width(dl.width_in, lw));
          rows.push_back({static_cast<uint16_t>(c.offset + dev::LINK_CONTROLS.reg(link)), widths,
                          LINK_WIDTH_CAP_BITS, LINK_FAILURE_BIT | CRC_ERROR_BITS});
          rows.push_back({static_cast<uint16_t>(c.offset + dev::LINK_FREQUENCIES.reg(link)),
                          dev::FREQUENCY_CAPS.place(dl.freq_caps), FREQUENCY_CAP_BITS,
                          DEVICE_LINK_ERROR_BITS});
        }
      } else {
        rows.push_back({c.offset, header, ALL_ONES, 0});
        if (c.name == "retry") {
          // Bits 0 and 16 alone can be written, one in each half of the register.
          rows.push_back(
              {static_cast<uint16_t>(c.offset + dev::RETRY_CONTROL), 0, ~0x00010001u, 0});
        } else if (c.name == "gen3") {
          for (uint16_t link = 0; link < dev::DEVICE_LINKS; ++link) {
            rows.push_back({static_cast<uint16_t>(c.offset + dev::GEN3_LINK_CONTROLS.reg(link)), 0,
                            ~dev::GEN3_ENABLE.mask(), 0});
          }
        }
      }
    }
    ds.regs.define(0, rows);
    chain.devices.push_back(std::move(ds));
  }
}

// Returns the registers to their reset values, the board's explicit ones included. Wiring and
// device layout are fixed at build time and stay as they are.
void Machine::Impl::reset() {
  for (ProcessorState& p : processors) p.regs.reset();
  for (ChainState& c : chains) {
    for (DeviceState& d : c.devices) d.regs.reset();
  }
  reset_processor_state();
}

// Shared by build() and reset(). Cached routes must go whenever the register files are put back,
// since they were worked out from routing registers that no longer hold the same values.
void Machine::Impl::reset_processor_state() {
  forget_routes();
  cf8 = 0;
  // Bit 8 tells the module whether it runs on the bootstrap processor: the value is FEE00900h when
  // the board says so and FEE00800h otherwise.
  msr_apic_base = 0xFEE00800u | (board.bootstrap ? 0x100u : 0u);  // enabled, at FEE00000h
  msr_nb_config = 0;
}

}  // namespace sim
