// `--engine object`: run, verify and sweep by the firmware object itself give the host engine's
// output, the run's report adding the instructions and the stack; a build without the firmware
// object refuses the option.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "boards.h"
#include "tool_runner.h"

namespace cli_test {
namespace {

using nlohmann::json;

// The text report of the object engine less its Engine section.
std::string without_engine_section(const std::string& report) {
  // A report without the section comes back unchanged.
  const size_t at = report.find("Engine: object");
  if (at == std::string::npos) return report;
  // The section runs to the next blank line, so one has to follow it.
  const size_t end = report.find("\n\n", at);
  // Skips only the first of the two newlines, because the section follows the previous line
  // directly and the blank line belongs to the rest: "A\nEngine: object\n  stack 1\n\nB" becomes
  // "A\n\nB".
  return report.substr(0, at) + report.substr(end + 1);
}

TEST(CliEngine, ObjectEngineGivesTheHostReportPlusItsFigures) {
  ScratchDir dir;
  const std::string board = examples_dir() + "/10h-ladder-8.json";
  const ToolResult object = run_tool({"run", board, "--engine", "object"}, dir);
  // HTFABRIC_OBJECT_ENGINE is fixed when the tests are built. This is the one test here that
  // checks the refusal in a build without the object; the others skip.
  if (!HTFABRIC_OBJECT_ENGINE) {
    EXPECT_EQ(object.status, 2);
    EXPECT_NE(object.err.find("--engine object needs the firmware object"), std::string::npos)
        << object.err;
    return;
  }
  ASSERT_EQ(object.status, 0) << object.err;
  const ToolResult host = run_tool({"run", board}, dir);
  ASSERT_EQ(host.status, 0) << host.err;
  EXPECT_NE(object.out.find("\nEngine: object"), std::string::npos);
  EXPECT_NE(object.out.find("\n  instructions  "), std::string::npos);
  EXPECT_NE(object.out.find("\n  stack         "), std::string::npos);
  // Once the section is cut out, the two reports must agree to the byte.
  EXPECT_EQ(without_engine_section(object.out), host.out);
  EXPECT_EQ(host.out.find("Engine:"), std::string::npos);

  const json o =
      json::parse(run_tool({"run", board, "--engine", "object", "--format", "json"}, dir).out);
  // Not const, unlike the object's report, because some of its values are overwritten before the
  // comparison.
  json h = json::parse(run_tool({"run", board, "--format", "json"}, dir).out);
  EXPECT_EQ(o["engine"], "object");
  EXPECT_EQ(h["engine"], "host");
  EXPECT_GT(o["instructions"].get<uint64_t>(), 0u);
  EXPECT_GT(o["stack_bytes"].get<uint64_t>(), 0u);
  EXPECT_TRUE(h["instructions"].is_null());
  EXPECT_TRUE(o["engine_stop"].is_null());
  // Copies over the three values that may differ between the engines, so the comparison below
  // covers everything else, keys added later included. A new key that depends on the engine has to
  // be listed here.
  for (const char* key : {"engine", "instructions", "stack_bytes"}) h[key] = o[key];
  EXPECT_EQ(o, h);
}

// A run the engine has to stop still gives a whole report, saying why, and exit status 1.
TEST(CliEngine, StoppedRunIsReportedWithItsReason) {
  // Without the object the tool refuses the option with status 2, so there would be no stopped run
  // to look at.
  if (!HTFABRIC_OBJECT_ENGINE) GTEST_SKIP() << "this build has no firmware object";
  ScratchDir dir;
  const std::string board = examples_dir() + "/10h-pair.json";
  // A budget of 1000 instructions is too small for this board, which forces the stop.
  const std::vector<std::string> args{"run", board, "--engine", "object", "--max-instructions",
                                      "1000"};
  const ToolResult text = run_tool(args, dir);
  // Status 1 sets a run that was stopped apart from bad input or bad usage, which give 2.
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_NE(text.out.find("Outcome: stopped (the object engine stopped the run: the object did "
                          "not end within 1000 instructions"),
            std::string::npos)
      << text.out;
  // The sections after the outcome must still be there: a stop does not cut the report short.
  EXPECT_NE(text.out.find("Verification:"), std::string::npos);

  std::vector<std::string> json_args = args;
  json_args.insert(json_args.end(), {"--format", "json"});
  const ToolResult r = run_tool(json_args, dir);
  EXPECT_EQ(r.status, 1) << r.err;
  const json report = json::parse(r.out);
  EXPECT_EQ(report["outcome"], "stopped");
  EXPECT_EQ(report["engine_stop"]["kind"], "instruction-budget");
  // Strictly more than the budget: the count in the report has already passed 1000 when the run is
  // stopped.
  EXPECT_GT(report["instructions"].get<uint64_t>(), 1000u);
}

TEST(CliEngine, VerifyAndSweepTakeTheObjectEngine) {
  if (!HTFABRIC_OBJECT_ENGINE) GTEST_SKIP() << "this build has no firmware object";
  ScratchDir dir;
  const std::string board = examples_dir() + "/10h-square.json";
  // The first command spells out its type because the element type of a braced range is deduced,
  // and nested braces alone give nothing to deduce it from.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"verify", board}, {"sweep", board, "--fail", "2"}}) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> with_object = command;
    with_object.insert(with_object.end(), {"--engine", "object"});
    const ToolResult host = run_tool(command, dir);
    const ToolResult object = run_tool(with_object, dir);
    // Compared with the host's status rather than with 0, so the test holds whatever result the
    // host engine gives for the command.
    EXPECT_EQ(object.status, host.status) << object.err;
    // No section is cut out here, unlike for run: verify and sweep must print the same text
    // whichever engine did the work.
    EXPECT_EQ(object.out, host.out);
  }
}

}  // namespace
}  // namespace cli_test
