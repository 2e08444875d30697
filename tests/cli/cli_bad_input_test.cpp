// Bad boards and bad usage: every bad board file gives its FILE:LINE:COL message and status 2 from
// validate, run and verify alike, runs nothing and never crashes; bad usage gives status 2 too.
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace cli_test {
namespace {

// One row of the table below. The text is a plain C string, so what reaches the file ends at the
// first NUL byte, and a new row cannot carry content past one.
struct BadBoard {
  const char* name;
  const char* text;
  // Holds no final newline, since the test adds it. A row that expects two diagnostics puts a
  // newline between them and spells out "bad.json:" for the second, because the test prefixes only
  // the first.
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
     "1:44: error: /processors/0/cores: expected an integer from 1 to 4, found a number out of "
     "range (more than 1.8e308 in magnitude)"},
    {"integer of 20 digits", "{\"processors\": [{\"cores\": 99999999999999999999}]}",
     "1:27: error: /processors/0/cores: expected an integer from 1 to 4, found a number too large "
     "(2^64 or more)"},
    {"integer of 2^64", "{\"processors\": [{\"model\": 18446744073709551616}]}",
     "1:27: error: /processors/0/model: expected an integer from 0 to 255, found a number too "
     "large (2^64 or more)"},
    {"negative integer beyond 64 bits", "{\"processors\": [{\"model\": -18446744073709551616}]}",
     "1:27: error: /processors/0/model: expected an integer from 0 to 255, found a negative "
     "number too large (below -2^63)"},
    {"hexadecimal string of 2^64", "{\"processors\": [{\"model\": \"0x10000000000000000\"}]}",
     "1:27: error: /processors/0/model: expected an integer from 0 to 255, found the string "
     "\"0x10000000000000000\", an integer too large (2^64 or more)"},
    {"fraction", "{\"processors\": [{\"model\": 1.5}]}",
     "1:27: error: /processors/0/model: expected an integer from 0 to 255, found a number with a "
     "fraction or exponent"},
    {"negative zero is zero", "{\"processors\": [{\"cores\": -0}]}",
     "1:27: error: /processors/0/cores: 0 is out of range: expected an integer from 1 to 4"},
    {"byte-order mark, then an error", "\xEF\xBB\xBF{\"processors\": [{\"cores\": 9}]}",
     "1:27: error: /processors/0/cores: 9 is out of range: expected an integer from 1 to 4"},
    {"lines ended by CR alone", "{\r  \"processors\": [\r    {\"cores\": 9}\r  ]\r}\r",
     "3:15: error: /processors/0/cores: 9 is out of range: expected an integer from 1 to 4"},
    {"lines ended by CR LF", "{\r\n  \"processors\": [\r\n    {\"cores\": 9}\r\n  ]\r\n}\r\n",
     "3:15: error: /processors/0/cores: 9 is out of range: expected an integer from 1 to 4"},
    {"a comment ended by CR alone", "{ // processors\r  \"processors\": [{\"cores\": 9}]\r}",
     "2:28: error: /processors/0/cores: 9 is out of range: expected an integer from 1 to 4"},
    {"key given twice: the first is kept, the second is named",
     "{\"processors\": [{\"cores\": 9, \"model\": 1, \"cores\": 2}]}",
     "1:27: error: /processors/0/cores: 9 is out of range: expected an integer from 1 to 4\n"
     "bad.json:1:42: error: /processors/0/cores: this key is given twice in the same object"},
    {"key holding / and ~", "{\"processors\": [{}], \"a/b~c\": 1}",
     "1:22: error: /a~1b~0c: unknown key \"a/b~c\" in the board; expected one of: name, "
     "extended_config, bootstrap, processors, coherent_links, chains, platform, access_faults, "
     "expect"},
    {"chain name longer than a label",
     "{\"processors\": [{}], \"chains\": {\"sb-0123456789-0123456789-0123456789-0123456789-"
     "0123456789-0123abc\": {\"devices\": [{\"units\": 99}]}}}",
     "1:33: error: /chains/sb-0123456789-0123456789-0123456789-0123456789-0...: the chain name "
     "\"sb-0123456789-0123456789-0123456789-0123456789-0\"... (65 bytes) is longer than 64 bytes; "
     "a chain name is a label for the reports"},
    {"a string broken by CR alone", "{\"processors\": [{\"family\": \"10h\r\"}]}",
     "1:32: error: /processors/0/family: unterminated string (a line break inside a string)"},
};

// Each row goes through three subcommands and must give the same bytes on standard error, so a
// diagnostic cannot depend on which subcommand loaded the board.
TEST(CliBadInput, EveryBadBoardGivesItsPositionAndStatusTwoWithoutRunning) {
  ScratchDir dir;
  for (const BadBoard& b : BAD_BOARDS) {
    // Every row is written to the same file name, so a failure can be told apart only by the row's
    // name in the trace.
    SCOPED_TRACE(b.name);
    dir.write("bad.json", b.text);
    // The file is named as it was given on the command line, without a directory. For the "empty
    // file" row this gives "bad.json:1:1: error: /: the file holds no JSON value (expected a board
    // object)" and a newline.
    const std::string expected = std::string("bad.json:") + b.message + "\n";
    const ToolResult validate = run_tool({"validate", "bad.json"}, dir);
    // The signal is compared apart from the status, so that death by a signal is not taken for a
    // refusal.
    EXPECT_EQ(validate.signal, 0);
    EXPECT_EQ(validate.status, 2);
    // The whole stream is compared, not searched: a second diagnostic caused by the first, or a
    // stray warning, fails the row.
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

// Covers both sides of the 4 MiB limit: an endless device and a file just past it are refused,
// while a file of about 3 MiB is parsed and gets an ordinary diagnostic. /dev/zero never reaches
// an end and has no useful size to ask for beforehand, so the limit has to hold for the bytes as
// they are read.
TEST(CliBadInput, AFileLargerThanAnyBoardIsRefusedUnreadAndAHugeKeyIsQuotedShort) {
  ScratchDir dir;
  // A file without end is refused once it passes the limit, not read until memory runs out.
  const ToolResult zero = run_tool({"validate", "/dev/zero"}, dir);
  EXPECT_EQ(zero.signal, 0);
  EXPECT_EQ(zero.status, 2);
  EXPECT_EQ(zero.err,
            "/dev/zero:1:1: error: /: the file is larger than 4 MiB, far larger than any board; it "
            "is not read\n");

  // The first 24 bytes are a valid board and trailing spaces are legal JSON, so size is the only
  // ground for refusal: 24 + 4194305 bytes is 25 more than 4 MiB (4194304).
  dir.write("spaces.json", "{ \"processors\": [ {} ] }" + std::string((4 << 20) + 1, ' '));
  const ToolResult spaces = run_tool({"run", "spaces.json"}, dir);
  EXPECT_EQ(spaces.status, 2);
  EXPECT_NE(spaces.err.find("spaces.json:1:1: error: /: the file is larger than 4 MiB"),
            std::string::npos)
      << spaces.err;
  EXPECT_EQ(spaces.out, "");

  // A key of 3 MiB, within the limit: its pointer and its quotation are cut short, once each.
  const std::string key(3 << 20, 'k');
  // The key's opening quote is the 25th character, which gives the 1:25 expected below.
  dir.write("key.json", "{ \"processors\": [ {} ], \"" + key + "\": 1 }");
  const ToolResult huge = run_tool({"validate", "key.json"}, dir);
  EXPECT_EQ(huge.status, 2);
  // Long names are cut after 48 bytes, in the path and in the quotation alike; the row with the
  // 65-byte chain name shows the same cut.
  const std::string k48(48, 'k');
  const std::string start = "key.json:1:25: error: /" + k48 + "...: unknown key \"" + k48 +
                            "\"... (3145728 bytes) in the board; expected one of: name, ";
  // Only the start is compared, up to the first expected key, so a new top-level key needs no
  // change here; the row for the key holding "/" and "~" spells out the full list.
  EXPECT_EQ(huge.err.substr(0, start.size()), start);
  // Two 48-byte excerpts and the fixed wording fit in this bound; a single full echo of the key
  // would take over three million bytes.
  EXPECT_LT(huge.err.size(), 400u);
}

TEST(CliBadInput, ABoardWithAByteOrderMarkLoads) {
  ScratchDir dir;
  // A \x escape takes in every hexadecimal digit that follows it. Here the brace ends \xBF; a text
  // starting with a digit or a letter from a to f would need the literal split in two.
  dir.write("bom.json", "\xEF\xBB\xBF{ \"processors\": [ { \"family\": \"10h\" } ] }\n");
  const ToolResult r = run_tool({"validate", "bom.json"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "bom.json: ok\n");
}

// "-" names standard input wherever a board file is taken; diagnostics call it <stdin>.
TEST(CliBadInput, DashReadsTheBoardFromStandardInput) {
  ScratchDir dir;
  // The board has a name because verify prints it in brackets after the file, as "(one)" below.
  dir.write("board.json", "{ \"name\": \"one\", \"processors\": [ { \"family\": \"10h\" } ] }\n");
  dir.write("bad.json", "{ \"processors\": [ { \"cores\": 9 } ] }\n");
  // Runs the tool through a shell, the simplest way to redirect a file into it. The tool's path is
  // quoted in case it holds spaces, while args is left unquoted so that the shell splits "validate
  // - -" into separate arguments. With exec the tool takes the shell's place, so the status seen
  // is the tool's own.
  const auto with_input = [&](const std::string& args, const std::string& file) {
    return run_program(
        "sh", {"-c", std::string("exec '") + HTFABRIC_TOOL + "' " + args + " < " + file}, dir);
  };
  const ToolResult validate = with_input("validate -", "board.json");
  EXPECT_EQ(validate.status, 0) << validate.err;
  EXPECT_EQ(validate.out, "<stdin>: ok\n");

  const ToolResult verify = with_input("verify -", "board.json");
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out, "PASS  <stdin> (one): completed, 1 node, all 6 checks passed\n");

  const ToolResult run = with_input("run -", "board.json");
  EXPECT_EQ(run.status, 0) << run.err;
  // The same report as of the file, which names the board where it came from.
  std::string expected = run_tool({"run", "board.json"}, dir).out;
  // Must stop the test here: std::string::replace throws when given npos as its position.
  ASSERT_NE(expected.find("board.json"), std::string::npos);
  // Replaces the first mention only, so the comparison also requires that the report names its
  // source just once.
  expected.replace(expected.find("board.json"), std::string("board.json").size(), "<stdin>");
  EXPECT_EQ(run.out, expected);

  const ToolResult board = with_input("board --effective -", "board.json");
  EXPECT_EQ(board.status, 0) << board.err;
  // No name is replaced here: the effective board must come out the same wherever it was read
  // from.
  EXPECT_EQ(board.out, run_tool({"board", "--effective", "board.json"}, dir).out);

  const ToolResult sweep = with_input("sweep -", "board.json");
  EXPECT_EQ(sweep.status, 0) << sweep.err;
  EXPECT_NE(sweep.out.find("<stdin>"), std::string::npos) << sweep.out;

  const ToolResult bad = with_input("validate -", "bad.json");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "<stdin>:1:30: error: /processors/0/cores: 9 is out of range: expected an integer "
            "from 1 to 4\n");

  // Standard input holds one board: named twice, the second is refused rather than read empty.
  const ToolResult twice = with_input("validate - -", "board.json");
  // One bad input decides the status, even though the first "-" loaded and was reported ok.
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.out, "<stdin>: ok\n");
  EXPECT_EQ(twice.err,
            "<stdin>:1:1: error: /: standard input is named twice; it holds one board, read "
            "already\n");
}

// Neither an error within a file nor a bad file ends the pass: the second file gives two
// diagnostics, and the missing file after it is still tried.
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
  // A file that cannot be opened has no position of its own, so it gets 1:1 and the root path "/",
  // which keeps the FILE:LINE:COL form intact.
  EXPECT_NE(r.err.find("missing.json:1:1: error: /: cannot open the file"), std::string::npos);
}

TEST(CliBadInput, BadUsageGivesStatusTwoAndHelpGivesZero) {
  ScratchDir dir;
  // Each entry holds the arguments after the program's name. The wording of the complaints is left
  // free; some message on standard error is enough.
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
  // Help is asked for without a board, which verify and validate otherwise require, so --help has
  // to be honoured before missing arguments are complained about. It goes to standard output, as
  // the result asked for.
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
  // The output path is spelt differently from the input on purpose: comparing "./board.json" with
  // "board.json" as strings would miss that they are one file.
  const ToolResult r = run_tool({"run", "board.json", "-o", "./board.json"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("board.json is the board file itself"), std::string::npos) << r.err;
  // The refusal must come before the output is opened, since opening it for writing could already
  // have emptied the board.
  EXPECT_EQ(dir.read("board.json"), board);
}

TEST(CliBadInput, EachOutputOptionTakesOneFileAndTheBoardAfterItStaysTheBoard) {
  ScratchDir dir;
  const std::string board = "{ \"processors\": [ { \"family\": \"10h\" } ] }\n";
  dir.write("board.json", board);
  // The board stands between two -o options. If -o took more than one value, board.json would be
  // swallowed as an output and the run would fall back to the built-in board; the checks below
  // look for both effects. The two outputs also differ in form, a graph for .dot and JSON for
  // .json.
  const ToolResult r = run_tool({"run", "-o", "out.dot", "board.json", "-o", "out.json"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("board.json"), board);
  EXPECT_NE(dir.read("out.dot").find("graph htfabric"), std::string::npos);
  // The report is of the board named, a single node, not of the built-in two-node board.
  EXPECT_NE(dir.read("out.json").find("\"processors\""), std::string::npos);
  // Positions count from 0, so a board of one processor has no position 1, while a two-node board
  // would show it.
  EXPECT_EQ(dir.read("out.json").find("\"position\": 1"), std::string::npos);
}

}  // namespace
}  // namespace cli_test
