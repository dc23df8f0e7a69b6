// Builds the text of a project file line by line, so a test states only what
// it varies: the reference line, the count line, the section, the path lines.
#pragma once

#include <string>
#include <vector>

struct PldText {
  std::string db_line = "box.wdb ! database written by the CFD run";
  std::string ref_line = "1.5 -2.25 3 ! reference point";
  std::string count_line = "0 0 ! zones and section length";
  std::vector<std::string> section = {"section line"};  // lines 12 to 12+N
  std::string paths_line = "2 0.05 ! paths and tolerance";
  std::string header_line = "id x y z";
  std::vector<std::string> path_lines = {"11 1.0 2.0 3.0", "12 4.0 5.0 6.0"};

  std::string text() const {
    std::string t = db_line + "\n";
    for (int i = 2; i <= 4; ++i) t += "line " + std::to_string(i) + "\n";
    t += ref_line + "\n";
    for (int i = 6; i <= 10; ++i) t += "line " + std::to_string(i) + "\n";
    t += count_line + "\n";
    for (const auto& s : section) t += s + "\n";
    t += paths_line + "\n";
    t += header_line + "\n";
    for (const auto& p : path_lines) t += p + "\n";
    return t;
  }
};
