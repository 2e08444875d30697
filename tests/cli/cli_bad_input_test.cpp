// Bad boards and bad usage: every bad board file gives its FILE:LINE:COL message and status 2 from
// validate, run and verify alike, runs nothing and never crashes; bad usage gives status 2 too.
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace cli_test {
namespace {

struct BadBoard {
  const char* name;
  const char* text;
  const char* message;  // the whole diagnostic line after "FILE:"
};

const BadBoard BAD_BOARDS[] = {
    {"syntax error", "{\n  \"processors\": [ { \"family\": \"10h\" } ],,\n}\n",
     "2:41: error: /: expected a member name in double quotes, found ','"},
    {"wrong type", "{\n  \"processors\": [ { \"family\": \"10h\", \"cores\": \"four\" } ]\n}\n",
     "2:47: error: /processors/0/cores: expected an integer from 1 to 4 (a number, or a string "
     "such as \"0x1F\" or \"1Fh\"), found the string \"four\""},
    {"unknown key", "{\n  \"processors\": [ { \"family\": \"10h\", \"coers\": 4 } ]\n}\n",
     "2:38: error: /processors/0/coers: unknown key \"coers\" in a processor (did you mean "
     "\"cores\"?)"},
    {"link to a processor that does not exist",
     "{\n  \"processors\": [ { \"family\": \"10h\" }, { \"family\": \"10h\" } ],\n"
     "  \"coherent_links\": [ { \"ends\": [[0, 0], [2, 0]] } ]\n}\n",
     "3:43: error: /coherent_links/0/ends/1/0: processor 2 does not exist (the board has 2 "
     "processors, positions 0 to 1)"},
    {"link end used twice",
     "{\n  \"processors\": [ { \"family\": \"10h\" }, { \"family\": \"10h\" } ],\n"
     "  \"coherent_links\": [ { \"ends\": [[0, 0], [1, 0]] },\n"
     "                      { \"ends\": [[0, 0], [1, 1]] } ]\n}\n",
     "4:34: error: /coherent_links/1/ends/0: link 0 of processor 0 is already used by "
     "/coherent_links/0/ends/0"},
    {"chain that does not exist",
     "{\n  \"processors\": [ { \"family\": \"10h\", \"links\": [ { \"link\": 2, \"chain\": \"sb\" "
     "} ] } ]\n}\n",
     "2:71: error: /processors/0/links/0/chain: no chain named \"sb\" in /chains (the board has no "
     "chains)"},
    {"value out of range", "{\n  \"processors\": [ { \"family\": \"10h\", \"cores\": 9 } ]\n}\n",
     "2:47: error: /processors/0/cores: 9 is out of range: expected an integer from 1 to 4"},
    {"processor that answers neither true nor false",
     "{\n  \"processors\": [ { \"answers\": \"no\" } ]\n}\n",
     "2:32: error: /processors/0/answers: expected true or false, found a string"},
    {"access fault of an unknown kind",
     "{\n  \"processors\": [ {} ],\n  \"access_faults\": [ { \"access\": 3, \"kind\": "
     "\"read-zero\" } ]\n}\n",
     "3:45: error: /access_faults/0/kind: unknown access fault \"read-zero\"; expected "
     "read-all-ones or write-dropped"},
    {"access faulted twice",
     "{\n  \"processors\": [ {} ],\n  \"access_faults\": [ { \"access\": 3, \"kind\": "
     "\"read-all-ones\" },\n    { \"access\": \"0x3\", \"kind\": \"write-dropped\" } ]\n}\n",
     "4:17: error: /access_faults/1/access: access 3 is already faulted (at "
     "/access_faults/0/access); an access takes one fault"},
    {"access fault without an index",
     "{\n  \"processors\": [ {} ],\n  \"access_faults\": [ { \"kind\": \"write-dropped\" } ]\n}\n",
     "3:22: error: /access_faults/0: an access fault lacks the required key \"access\""},
    {"empty file", "", "1:1: error: /: the file holds no JSON value (expected a board object)"},
    {"binary bytes", "\xff\xfe\x00{",
     "1:1: error: /: expected a value (object, array, string, number, true, false or null), found "
     "byte FFh"},
    {"exponent too large for any number",
     "{\"processors\": [{\"family\": \"10h\", \"cores\": 1e400}]}",
     "1:44: error: /processors/0/cores: expected an integer from 1 to 4, found a number with a "
     "fraction or exponent"},
};

TEST(CliBadInput, EveryBadBoardGivesItsPositionAndStatusTwoWithoutRunning) {
  ScratchDir dir;
  for (const BadBoard& b : BAD_BOARDS) {
    SCOPED_TRACE(b.name);
    dir.write("bad.json", b.text);
    const std::string expected = std::string("bad.json:") + b.message + "\n";
    const ToolResult validate = run_tool({"validate", "bad.json"}, dir);
    EXPECT_EQ(validate.signal, 0);
    EXPECT_EQ(validate.status, 2);
    EXPECT_EQ(validate.err, expected);

    const ToolResult run = run_tool({"run", "bad.json"}, dir);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(run.out, "");  // nothing ran, so there is no report

    const ToolResult verify = run_tool({"verify", "bad.json"}, dir);
    EXPECT_EQ(verify.status, 2);
    EXPECT_EQ(verify.err, expected);
  }
}

TEST(CliBadInput, ValidateReportsEveryErrorOfAFileInOnePass) {
  ScratchDir dir;
  dir.write("good.json", "{ \"processors\": [ { \"family\": \"0Fh\" } ] }");
  dir.write("two-errors.json",
            "{\n  \"processors\": [ { \"family\": \"11h\" } ],\n  \"colour\": 1\n}\n");
  const ToolResult r = run_tool({"validate", "good.json", "two-errors.json", "missing.json"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "good.json: ok\n");
  EXPECT_NE(r.err.find("two-errors.json:2:31: error: /processors/0/family: "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("two-errors.json:3:3: error: /colour: unknown key"), std::string::npos);
  EXPECT_NE(r.err.find("missing.json:1:1: error: /: cannot open the file"), std::string::npos);
}

TEST(CliBadInput, BadUsageGivesStatusTwoAndHelpGivesZero) {
  ScratchDir dir;
  const std::vector<std::vector<std::string>> bad_usage = {
      {},                           // no subcommand
      {"simulate"},                 // no such subcommand
      {"run", "--format", "xml"},   // no such report form
      {"run", "a.json", "b.json"},  // run takes one board
      {"verify"},                   // verify needs a board
      {"validate"},                 // so does validate
      {"board", "x.json"},          // board needs --effective
      {"run", "--colour"},          // no such option
  };
  for (const auto& args : bad_usage) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ToolResult r = run_tool(args, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err, "");
  }
  for (const char* sub : {"run", "verify", "validate", "board"}) {
    const ToolResult help = run_tool({sub, "--help"}, dir);
    EXPECT_EQ(help.status, 0) << sub;
    EXPECT_NE(help.out.find(std::string("Usage: htfabric ") + sub), std::string::npos) << help.out;
  }
  EXPECT_EQ(run_tool({"--help"}, dir).status, 0);
}

TEST(CliBadInput, AReportIsNeverWrittenOverTheBoardFile) {
  ScratchDir dir;
  const std::string board = "{ \"processors\": [ { \"family\": \"10h\" } ] }\n";
  dir.write("board.json", board);
  const ToolResult r = run_tool({"run", "board.json", "-o", "./board.json"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("board.json is the board file itself"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("board.json"), board);
}

TEST(CliBadInput, EachOutputOptionTakesOneFileAndTheBoardAfterItStaysTheBoard) {
  ScratchDir dir;
  const std::string board = "{ \"processors\": [ { \"family\": \"10h\" } ] }\n";
  dir.write("board.json", board);
  const ToolResult r = run_tool({"run", "-o", "out.dot", "board.json", "-o", "out.json"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("board.json"), board);
  EXPECT_NE(dir.read("out.dot").find("graph htfabric"), std::string::npos);
  // The report is of the board named, a single node, not of the built-in two-node board.
  EXPECT_NE(dir.read("out.json").find("\"processors\""), std::string::npos);
  EXPECT_EQ(dir.read("out.json").find("\"position\": 1"), std::string::npos);
}

}  // namespace
}  // namespace cli_test
