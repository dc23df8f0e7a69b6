// Readable names for table-driven tests: each case's `what`, reduced to the
// letters and digits that test names allow.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  bool gap = false;
  for (const char* c = info.param.what; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      if (gap && !name.empty()) name += '_';
      name += *c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name + "_" + std::to_string(info.index);
}
