// Every board in examples/ is run the way `htfabric verify` runs it: loaded, simulated and checked
// by the route verifier. A board without an "expect" key must complete, raise no error or fault
// event and pass every check; a board with one must show exactly what it says (its outcome, each
// event it names and no other error or fault, its node count, and the verifier checks that fail).
// Boards whose names start with "fault-" exist to show a fault and must say what they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/board_file.h"
#include "cli/event_catalogue.h"
#include "core/htfabric.h"
#include "sim/machine.h"
#include "sim/route_verifier.h"

namespace {

using htfabric::cli::Expectation;

std::vector<std::string> example_files() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(HTFABRIC_EXAMPLES_DIR)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

const char* outcome_name(sim::Outcome o) {
  switch (o) {
    case sim::Outcome::Completed:
      return "completed";
    case sim::Outcome::NotBootstrap:
      return "not-bootstrap";
    case sim::Outcome::Halted:
      return "halted";
  }
  return "?";
}

bool is_failure_event(const sim::Event& e) {
  return e.severity == SEV_ERROR || e.severity == SEV_FAULT;
}

// Position 0 holds node 0; F0:60h bits 6:4 are the node count less one.
int fabric_nodes(const sim::Machine& m) {
  return static_cast<int>((m.reg(0, 0, 0x60) >> 4) & 7) + 1;
}

class ExampleBoard : public testing::TestWithParam<std::string> {};

TEST_P(ExampleBoard, ShowsWhatItSays) {
  const std::string path = std::string(HTFABRIC_EXAMPLES_DIR) + "/" + GetParam();
  const htfabric::cli::LoadResult loaded = htfabric::cli::load_board_file(path);
  for (const auto& d : loaded.errors) ADD_FAILURE() << d.format();
  ASSERT_TRUE(loaded.board.has_value());
  const Expectation& expect = loaded.board->expect;
  if (GetParam().starts_with("fault-")) {
    EXPECT_TRUE(expect.present) << "a fault board says what it shows in its \"expect\" key";
  }

  sim::MachineOptions options;
  options.trace = false;
  std::optional<sim::Machine> machine;
  try {
    machine.emplace(loaded.board->board, options);
  } catch (const sim::BoardError& e) {
    FAIL() << "the board cannot be built: " << e.what();
  }
  const sim::RunResult result = machine->run();

  EXPECT_EQ(outcome_name(result.outcome), expect.outcome);
  for (const std::string& access : machine->unexpected()) ADD_FAILURE() << "unexpected " << access;
  for (uint32_t code : expect.events) {
    EXPECT_TRUE(std::any_of(result.events.begin(), result.events.end(),
                            [&](const sim::Event& e) { return e.code == code; }))
        << htfabric::cli::event_name(code) << " was not raised";
  }
  for (const sim::Event& e : result.events) {
    if (!is_failure_event(e)) continue;
    EXPECT_NE(std::find(expect.events.begin(), expect.events.end(), e.code), expect.events.end())
        << htfabric::cli::event_name(e.code) << " ("
        << htfabric::cli::decode_event_record(e.code, e.record) << ") was not expected";
  }
  if (result.outcome != sim::Outcome::Completed) return;

  if (expect.nodes) {
    EXPECT_EQ(fabric_nodes(*machine), *expect.nodes);
  }
  const sim::VerifyReport report = sim::verify_fabric(*machine);
  const std::set<std::string> expected_failures(expect.failed_checks.begin(),
                                                expect.failed_checks.end());
  std::set<std::string> failed;
  for (const sim::CheckResult& check : report.checks) {
    if (check.passed) continue;
    failed.insert(check.name);
    if (expected_failures.count(check.name) != 0) continue;
    for (const std::string& message : check.messages) {
      ADD_FAILURE() << "verifier, " << check.name << ": " << message;
    }
  }
  EXPECT_EQ(failed, expected_failures);
}

// "10h-ladder-8.json" runs as Examples/ExampleBoard.ShowsWhatItSays/10h_ladder_8.
std::string test_name(const testing::TestParamInfo<std::string>& board) {
  std::string name = board.param.substr(0, board.param.size() - std::string(".json").size());
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleBoard, testing::ValuesIn(example_files()), test_name);

}  // namespace
