// The firmware object, run instruction by instruction, does exactly what the host build of the
// module does: on every example board, the reference boards, a few hundred random machines and
// the machine fuzz target's corpus, an application processor and a halting access, both engines
// leave the same configuration-access trace (every access and value, and who answered it), the same
// model-specific register and CPUID sequence, the same events, the same unexpected accesses and the
// same final registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/machine_run.h"
#include "hw/config_access.h"
#include "run_comparison.h"
#include "sim/board_builder.h"

namespace {

using engine_test::BoardCase;
using engine_test::EngineRun;
using htfabric::engine::ObjectEngine;
using htfabric::engine::Stop;

constexpr int RANDOM_MACHINES = 300;
constexpr uint32_t RANDOM_SEED = 0x0F10u;
constexpr uint16_t FUNCTION_BYTES = 0x1000;
constexpr uint8_t PROCESSOR_FUNCTIONS = 5;
constexpr uint32_t MSR_APIC_BASE = 0x1B;
constexpr uint32_t MSR_NB_CONFIG = 0xC001001Fu;

void finding(const std::string& what) {
  ADD_FAILURE() << "a hook was asked with a value the module must never pass: " << what;
}

std::string describe(const sim::Access& a) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "kind %d address %08X value %016llX extended %d claimed %d/%d/%s/%d",
                static_cast<int>(a.kind), a.address, static_cast<unsigned long long>(a.value),
                a.extended, static_cast<int>(a.claimed_by.type), a.claimed_by.position,
                a.claimed_by.chain.c_str(), a.claimed_by.device);
  return buf;
}

void expect_same_trace(const sim::Machine& host, const sim::Machine& object) {
  const auto& h = host.trace();
  const auto& o = object.trace();
  EXPECT_EQ(h.size(), o.size());
  for (size_t i = 0; i < std::min(h.size(), o.size()); ++i) {
    const std::string hd = describe(h[i]), od = describe(o[i]);
    if (hd != od) {
      ADD_FAILURE() << "access " << i << " differs:\n  host   " << hd << "\n  object " << od;
      return;
    }
  }
}

void expect_same_registers(const sim::Machine& host, const sim::Machine& object) {
  for (int p = 0; p < host.processor_count(); ++p) {
    for (uint8_t f = 0; f < PROCESSOR_FUNCTIONS; ++f) {
      for (uint16_t r = 0; r < FUNCTION_BYTES; r += 4) {
        if (host.reg(p, f, r) == object.reg(p, f, r)) continue;
        ADD_FAILURE() << "position " << p << " F" << int{f} << ":" << std::hex << r << ": host "
                      << host.reg(p, f, r) << ", object " << object.reg(p, f, r);
        return;
      }
    }
  }
  for (const auto& [name, chain] : host.board().chains) {
    for (int d = 0; d < host.device_count(name); ++d) {
      for (uint16_t r = 0; r < FUNCTION_BYTES; r += 4) {
        if (host.device_reg(name, d, r) == object.device_reg(name, d, r)) continue;
        ADD_FAILURE() << "chain " << name << " device " << d << " register " << std::hex << r
                      << ": host " << host.device_reg(name, d, r) << ", object "
                      << object.device_reg(name, d, r);
        return;
      }
    }
  }
  EXPECT_EQ(host.msr(MSR_APIC_BASE), object.msr(MSR_APIC_BASE));
  EXPECT_EQ(host.msr(MSR_NB_CONFIG), object.msr(MSR_NB_CONFIG));
}

void expect_same_run(const EngineRun& host, const EngineRun& object) {
  EXPECT_FALSE(object.object.failed()) << object.object.message;
  EXPECT_EQ(host.result.outcome, object.result.outcome);
  EXPECT_EQ(host.result.halt_address, object.result.halt_address);
  EXPECT_EQ(host.result.config_accesses, object.result.config_accesses);
  ASSERT_EQ(host.result.events.size(), object.result.events.size());
  for (size_t i = 0; i < host.result.events.size(); ++i) {
    EXPECT_EQ(host.result.events[i].severity, object.result.events[i].severity) << "event " << i;
    EXPECT_EQ(host.result.events[i].code, object.result.events[i].code) << "event " << i;
    EXPECT_EQ(host.result.events[i].record, object.result.events[i].record) << "event " << i;
  }
  EXPECT_EQ(host.machine->unexpected(), object.machine->unexpected());
  expect_same_trace(*host.machine, *object.machine);
  expect_same_registers(*host.machine, *object.machine);
}

void expect_same_on_every(const std::vector<BoardCase>& cases) {
  ObjectEngine engine;
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_run(engine_test::run_host(c), engine_test::run_object(c, engine));
  }
}

TEST(ObjectEquivalence, ExampleBoards) {
  expect_same_on_every(engine_test::example_boards());
}

TEST(ObjectEquivalence, ReferenceBoards) {
  expect_same_on_every(engine_test::reference_boards());
}

TEST(ObjectEquivalence, RandomMachines) {
  expect_same_on_every(engine_test::random_boards(RANDOM_MACHINES, RANDOM_SEED, finding));
}

TEST(ObjectEquivalence, FuzzCorpusMachines) {
  expect_same_on_every(engine_test::corpus_boards(finding));
}

// The checked entry, fabric_init_checked, is held to the same: the bring-up and then its check
// phase, on every example and reference board.
TEST(ObjectEquivalence, CheckedEntryOnExampleAndReferenceBoards) {
  ObjectEngine engine;
  for (const auto& cases : {engine_test::example_boards(), engine_test::reference_boards()}) {
    for (const BoardCase& c : cases) {
      SCOPED_TRACE(c.name);
      expect_same_run(engine_test::run_host(c, true), engine_test::run_object(c, engine, true));
    }
  }
}

// Where the check phase has something to say: every configuration access of the two-node
// reference board's checked run faulted in turn (a read reading all ones, a write lost), both
// engines raising the same check events, reading the same registers again and leaving the same
// machine.
TEST(ObjectEquivalence, CheckedEntryUnderEveryAccessFault) {
  const auto references = engine_test::reference_boards();
  const auto pair = std::find_if(references.begin(), references.end(), [](const BoardCase& c) {
    return c.name.find("two") != std::string::npos;
  });
  ASSERT_NE(pair, references.end());
  const EngineRun clean = engine_test::run_host(*pair, true);
  std::vector<sim::AccessFault> faults;
  for (const sim::Access& a : clean.machine->trace()) {
    if (a.kind == sim::AccessKind::ConfigRead || a.kind == sim::AccessKind::ConfigWrite) {
      faults.push_back({a.kind == sim::AccessKind::ConfigRead ? sim::AccessFault::Kind::ReadAllOnes
                                                              : sim::AccessFault::Kind::DropWrite,
                        faults.size()});
    }
  }
  ASSERT_GT(faults.size(), 100u);
  ObjectEngine engine;
  size_t with_check_events = 0;
  for (const sim::AccessFault& fault : faults) {
    SCOPED_TRACE("access " + std::to_string(fault.access_index));
    const BoardCase faulted{pair->name, [pair, fault] {
                              auto in = pair->inputs();
                              in->board.access_faults.push_back(fault);
                              return in;
                            }};
    const EngineRun host = engine_test::run_host(faulted, true);
    expect_same_run(host, engine_test::run_object(faulted, engine, true));
    with_check_events += std::any_of(host.result.events.begin(), host.result.events.end(),
                                     // The check phase's events are the 5xxxh ones.
                                     [](const sim::Event& e) { return (e.code >> 12) == 5; });
    if (HasFailure()) return;
  }
  // The faults reach the check phase: it is not the bring-up alone that is compared.
  EXPECT_GT(with_check_events, 10u);
}

// An application processor reads the bootstrap flag and returns: no configuration access, no
// hook call, on either engine.
TEST(ObjectEquivalence, ApplicationProcessorReturnsWithoutAccess) {
  sim::Board board = sim::BoardBuilder().processors(2).link(0, 0, 1, 0).build();
  board.bootstrap = false;
  const BoardCase c{"application processor", [board] {
                      auto in = std::make_unique<engine_test::RunInputs>();
                      in->board = board;
                      return in;
                    }};
  ObjectEngine engine;
  const EngineRun host = engine_test::run_host(c);
  const EngineRun object = engine_test::run_object(c, engine);
  expect_same_run(host, object);
  EXPECT_EQ(object.result.outcome, sim::Outcome::NotBootstrap);
  EXPECT_EQ(object.result.config_accesses, 0u);
  EXPECT_TRUE(object.result.events.empty());
  ASSERT_EQ(object.machine->trace().size(), 1u);
  EXPECT_EQ(object.machine->trace()[0].kind, sim::AccessKind::MsrRead);
}

// fabric_init(NULL) returns at once, before even the bootstrap test: nothing at all is accessed.
TEST(ObjectEquivalence, NullBlockReturnsWithoutAccess) {
  const sim::Board board = sim::BoardBuilder().processors(2).link(0, 0, 1, 0).build();
  ObjectEngine engine;
  sim::Machine host(board);
  const sim::RunResult h = host.run({}, [](const PlatformConfig*) { fabric_init(nullptr); });
  sim::Machine object(board);
  htfabric::engine::ObjectRun run;
  const sim::RunResult o =
      htfabric::engine::run_function_on_machine(object, engine, engine.image().entry, {0}, &run);
  EXPECT_EQ(run.stop, Stop::Returned) << run.message;
  EXPECT_EQ(o.outcome, h.outcome);
  EXPECT_TRUE(host.trace().empty());
  EXPECT_TRUE(object.trace().empty());
  EXPECT_GT(run.instructions, 0u);
}

// A configuration access to a node beyond 7 halts, in the object as in the host build: same halt
// address, same accesses before it (none reaches configuration space).
TEST(ObjectEquivalence, HaltingAccessHaltsAlike) {
  const sim::Board board = sim::BoardBuilder().processors(2).link(0, 0, 1, 0).build();
  const htfabric::ConfigAddress beyond = htfabric::node_register(8, 0, 0x60);
  ObjectEngine engine;
  const auto config_read = engine.image().symbol("_ZN8htfabric11config_readEjPj");
  ASSERT_TRUE(config_read.has_value());

  sim::Machine host(board);
  const sim::RunResult h = host.run({}, [beyond](const PlatformConfig*) {
    uint32_t value = 0;
    htfabric::config_read(beyond, &value);
  });
  sim::Machine object(board);
  htfabric::engine::ObjectRun run;
  const sim::RunResult o = htfabric::engine::run_function_on_machine(
      object, engine, *config_read, {beyond, engine.scratch_address()}, &run);

  ASSERT_EQ(h.outcome, sim::Outcome::Halted);
  EXPECT_EQ(run.stop, Stop::Halted);
  EXPECT_EQ(o.outcome, sim::Outcome::Halted);
  EXPECT_EQ(o.halt_address, h.halt_address);
  EXPECT_EQ(o.config_accesses, 0u);
  expect_same_trace(host, object);
  ASSERT_FALSE(object.trace().empty());
  EXPECT_EQ(object.trace().back().kind, sim::AccessKind::Halt);
}

}  // namespace
