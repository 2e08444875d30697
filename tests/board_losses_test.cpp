// The board loader's warnings about what a board will lose: each warned board, run, loses
// something (the verifier fails it or an event says so), and the boards beside them that lose
// nothing run clean and draw no warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/board_file.h"
#include "core/htfabric.h"
#include "sim/machine.h"
#include "sim/route_verifier.h"

namespace {

using htfabric::cli::parse_board_text;

// Node 0 with chains on links 2 and 3 (a third on link 1 where `three_chains`), then `platform`.
std::string chains_board(const std::string& platform, bool three_chains = false) {
  return std::string("{ \"processors\": [{ \"links\": [{ \"link\": 2, \"chain\": \"sb\" }, ") +
         "{ \"link\": 3, \"chain\": \"io\" }" +
         (three_chains ? ", { \"link\": 1, \"chain\": \"x\" }" : "") + "] }],\n" +
         "  \"chains\": { \"sb\": { \"devices\": [{}] }, \"io\": { \"devices\": [{}] }" +
         (three_chains ? ", \"x\": { \"devices\": [{}] }" : "") + " },\n" +
         "  \"platform\": " + platform + " }";
}

std::string hook(const std::string& entries) {
  return "{ \"assign_bus_numbers\": [" + entries + "] }";
}

// A triangle of family 10h nodes, with `faults` (a "links" member or nothing) on processor 1.
std::string triangle(const std::string& faults_0, const std::string& faults_1) {
  return "{ \"processors\": [{" + faults_0 + "}, {" + faults_1 +
         "}, {}],\n"
         "  \"coherent_links\": [{ \"ends\": [[0, 0], [1, 1]] }, { \"ends\": [[1, 0], [2, 0]] },\n"
         "                     { \"ends\": [[0, 1], [2, 1]] }] }";
}

std::string fault(int link, const std::string& f) {
  return "\"links\": [{ \"link\": " + std::to_string(link) + ", \"fault\": \"" + f + "\" }]";
}

struct RunLosses {
  bool announced = false;  // an error, fault or warning event
  bool unsound = false;    // the verifier fails the fabric
  bool misplaced = false;  // an access meant for a register above FFh reached one below it
  bool any() const { return announced || unsound || misplaced; }
};

RunLosses run_losses(const sim::Board& board) {
  sim::Machine m(board);
  m.run();
  RunLosses r;
  r.announced = std::any_of(m.events().begin(), m.events().end(),
                            [](const sim::Event& e) { return e.severity < SEV_INFO; });
  r.unsound = !sim::verify_fabric(m).passed;
  r.misplaced = std::any_of(m.trace().begin(), m.trace().end(), [](const sim::Access& a) {
    const bool config =
        a.kind == sim::AccessKind::ConfigRead || a.kind == sim::AccessKind::ConfigWrite;
    return config && (a.address & 0xF00u) != 0 && !a.extended;
  });
  return r;
}

TEST(BoardLoaderLosses, WarnsAboutWhatARunWillLose) {
  struct Row {
    const char* name;
    std::string text;
    std::string pointer;  // of the one warning expected; "" = no warning
  };
  const std::vector<Row> rows = {
      {"a sound board", chains_board("{}"), ""},
      {"a hook's secondary bus above its subordinate bus",
       chains_board(hook(R"({ "node": 0, "link": 3, "secondary": 9, "subordinate": 5 },
                         { "node": 0, "link": 2, "secondary": 0, "subordinate": 7 })")),
       "/platform/assign_bus_numbers/0/secondary"},
      {"two hook ranges that share buses",
       chains_board(hook(R"({ "node": 0, "link": 2, "secondary": 0, "subordinate": 63 },
                         { "node": 0, "link": 3, "secondary": 16, "subordinate": 31 })")),
       "/platform/assign_bus_numbers/1/secondary"},
      {"a hook range inside the automatic range",
       chains_board(hook(R"({ "node": 0, "link": 3, "secondary": 16, "subordinate": 31 })")),
       "/platform/assign_bus_numbers/0/secondary"},
      {"a hook range clear of the automatic range",
       chains_board(hook(R"({ "node": 0, "link": 3, "secondary": 128, "subordinate": 191 })")), ""},
      {"automatic numbering that starts again from bus 0",
       chains_board(R"({ "bus_step": 128 })", true), "/platform/bus_step"},
      {"a bus step of 0", chains_board(R"({ "bus_step": 0 })"), "/platform/bus_step"},
      {"a bus step of 0 where the hook numbers every chain",
       chains_board(R"({ "bus_step": 0, "assign_bus_numbers": [
                         { "node": 0, "link": 2, "secondary": 0, "subordinate": 7 },
                         { "node": 0, "link": 3, "secondary": 8, "subordinate": 15 }] })"),
       ""},
      {"fail-stuck at one end of a coherent link", triangle("", fault(0, "fail-stuck")),
       "/processors/1/links/0/fault"},
      {"tx-off at one end of a coherent link", triangle(fault(1, "tx-off"), ""),
       "/processors/0/links/0/fault"},
      {"fail-stuck at both ends of a coherent link",
       triangle(fault(0, "fail-stuck"), fault(1, "fail-stuck")), ""},
      {"a link failure that clears, at one end", triangle("", fault(0, "fail-once")), ""},
      {"extended configuration access off on a family 10h board",
       R"({ "extended_config": false, "processors": [{}, {}],
            "coherent_links": [{ "ends": [[0, 0], [1, 0]] }] })",
       "/extended_config"},
      {"extended configuration access on, on a family 10h board",
       R"({ "extended_config": true, "processors": [{}, {}],
            "coherent_links": [{ "ends": [[0, 0], [1, 0]] }] })",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto loaded = parse_board_text(row.text, "b.json");
    ASSERT_TRUE(loaded.board) << loaded.errors.front().format();
    if (row.pointer.empty()) {
      for (const auto& w : loaded.warnings) ADD_FAILURE() << w.format();
      // Sound, though it may announce what it found (a link failure that clears).
      const RunLosses r = run_losses(loaded.board->board);
      EXPECT_FALSE(r.unsound || r.misplaced);
      continue;
    }
    ASSERT_EQ(loaded.warnings.size(), 1u);
    EXPECT_EQ(loaded.warnings[0].pointer, row.pointer) << loaded.warnings[0].format();
    EXPECT_TRUE(run_losses(loaded.board->board).any());
  }
}

TEST(BoardLoaderLosses, AWarningSaysWhereItStandsAndWhatIsLost) {
  const auto loaded = parse_board_text(
      chains_board(hook(R"({ "node": 0, "link": 3, "secondary": 9, "subordinate": 5 },
                         { "node": 0, "link": 2, "secondary": 0, "subordinate": 7 })")),
      "b.json");
  ASSERT_EQ(loaded.warnings.size(), 1u);
  EXPECT_EQ(loaded.warnings[0].format(),
            "b.json:3:77: warning: /platform/assign_bus_numbers/0/secondary: secondary bus 09h is "
            "above subordinate bus 05h: the module uses the numbers as given, the configuration "
            "map entry holds no bus, and the chain on node 0 link 3 is not reached");
  const auto automatic = parse_board_text(chains_board(R"({ "bus_step": 128 })", true), "b.json");
  ASSERT_EQ(automatic.warnings.size(), 1u);
  EXPECT_EQ(automatic.warnings[0].message,
            "the next bus passes FFh and starts again from 00h: the third automatically numbered "
            "chain would get buses 00h-7Fh, which the first automatically numbered chain (buses "
            "00h-7Fh) holds already, so it raises EV_BUS_NUMBERS_EXHAUSTED and is left alone, and "
            "so is every automatically numbered chain after it");
}

// The example boards lose nothing they do not expect (examples_test runs them): none draws a
// warning, the family 0Fh boards among them, whose processors have no extended access, except the
// boards that exist to show a loss, which draw exactly the warning for it.
TEST(BoardLoaderLosses, TheExampleBoardsDrawNoWarning) {
  const std::map<std::string, std::string> shows_a_loss = {
      {"fault-one-ended-link.json", "\"fail-stuck\" at this end of the coherent link"},
      {"fault-one-ended-link-announced.json", "\"fail-stuck\" at this end of the coherent link"}};
  for (const auto& f : std::filesystem::directory_iterator(HTFABRIC_EXAMPLES_DIR)) {
    if (f.path().extension() != ".json") continue;
    const std::string name = f.path().filename().string();
    SCOPED_TRACE(name);
    const auto loaded = htfabric::cli::load_board_file(f.path().string());
    ASSERT_TRUE(loaded.board);
    const auto loss = shows_a_loss.find(name);
    if (loss != shows_a_loss.end()) {
      ASSERT_EQ(loaded.warnings.size(), 1u);
      EXPECT_NE(loaded.warnings[0].message.find(loss->second), std::string::npos)
          << loaded.warnings[0].format();
      continue;
    }
    for (const auto& w : loaded.warnings) ADD_FAILURE() << w.format();
  }
}

}  // namespace
