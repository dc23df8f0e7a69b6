// The stop codes are pinned: each value keeps its name, and the design
// notes, the report's documentation and its schema name the same ones.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "run_state.h"
#include "test_files.h"

namespace {

std::string doc(const char* name) { return read_file(std::string(CFDLINK_SOURCE_DIR) + "/docs/" + name); }

// value -> name, from the design notes' table of StopCode.
std::map<int, std::string> design_table() {
  std::map<int, std::string> codes;
  const std::string text = doc("design.md");
  const std::regex cell(R"(\| (\d+) \| `k\w+` \| `([a-z-]+)` )");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), cell); it != std::sregex_iterator(); ++it) {
    codes[std::stoi((*it)[1].str())] = (*it)[2].str();
  }
  return codes;
}

TEST(StopCodes, EveryValueKeepsTheNameTheDesignNotesGiveIt) {
  const std::map<int, std::string> table = design_table();
  ASSERT_FALSE(table.empty());
  for (const auto& [value, name] : table) {
    EXPECT_EQ(stop_code_name(static_cast<StopCode>(value)), name) << value;
  }
  // A code the table does not list is one added without its line there.
  for (int value = 1; value < 1000; ++value) {
    const std::string name = stop_code_name(static_cast<StopCode>(value));
    if (name != "none") {
      EXPECT_EQ(table.count(value), 1u) << value << " " << name;
    }
  }
}

TEST(StopCodes, TheReportsDocumentsNameEveryCode) {
  const std::string report = doc("report.md");
  const std::string schema = doc("report.schema.json");
  for (const auto& [value, name] : design_table()) {
    if (value == 0) continue;  // never written: every stop of a run has its code
    EXPECT_NE(report.find("`" + name + "`"), std::string::npos) << name;
    EXPECT_NE(schema.find("\"" + name + "\""), std::string::npos) << name;
  }
}

}  // namespace
