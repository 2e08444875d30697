// Inputs the fuzz targets found faults with, each kept as a named test of the behaviour that
// replaced the fault. (The inputs themselves are in the corpus too, which the replay tests run.)
#include <gtest/gtest.h>

#include <string>

#include "cli/board_file.h"

namespace {

using htfabric::cli::effective_board;
using htfabric::cli::parse_board_text;

// A board name holding byte F6h (Latin-1 for o-umlaut) was accepted, and writing the effective
// board out again threw on the invalid UTF-8: the loader now refuses it where it stands.
TEST(BoardFileRegression, StringThatIsNotUtf8IsRefusedWhereItStands) {
  const std::string text =
      "{ \"name\": \"s\xF6ingle\", \"processors\": [ { \"family\": \"10h\" } ] }";
  const auto loaded = parse_board_text(text, "b.json");
  ASSERT_FALSE(loaded.board.has_value());
  ASSERT_EQ(loaded.errors.size(), 1u);
  EXPECT_EQ(loaded.errors[0].line, 1);
  EXPECT_EQ(loaded.errors[0].column, 13);  // the byte itself
  EXPECT_EQ(loaded.errors[0].pointer, "/name");
  EXPECT_NE(loaded.errors[0].message.find("not UTF-8"), std::string::npos)
      << loaded.errors[0].message;
}

TEST(BoardFileRegression, Utf8TextInStringsAndKeysLoadsAndWritesOutAgain) {
  struct Row {
    const char* name;
    std::string text;
    bool loads;
  };
  const std::vector<Row> rows = {
      {"two, three and four bytes", "s\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lone continuation byte", "\x80", false},
      {"sequence cut short by the quote", "\xE2\x82", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text =
        "{ \"name\": \"" + row.text + "\", \"processors\": [ { \"family\": \"10h\" } ] }";
    const auto loaded = parse_board_text(text, "b.json");
    ASSERT_EQ(loaded.board.has_value(), row.loads);
    if (row.loads) {
      EXPECT_NO_THROW((void)effective_board(*loaded.board).dump());
    }
  }
  // The same check holds for object keys (an unknown key, reported by its name).
  const auto key = parse_board_text("{ \"na\xFFme\": 1 }", "b.json");
  ASSERT_EQ(key.errors.size(), 1u);
  EXPECT_NE(key.errors[0].message.find("not UTF-8"), std::string::npos);
}

}  // namespace
