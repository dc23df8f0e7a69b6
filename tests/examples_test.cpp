// The shipped example projects translate to the libraries kept beside the
// tests (made by the Linux build). On Windows the outputs are text files with
// CR LF line ends; with those taken back to LF they are the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_names.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

struct Example {
  const char* what;
  const char* folder;  // under examples/
  const char* project;
  const char* answers;
  std::vector<const char*> outputs;  // beside the project, and under tests/data/examples/
};

const Example kExamples[] = {
    {"box wind database", "box", "box.pld", "1\n1\n\n\n\n", {"box.lb2"}},
    {"box contaminant database", "box", "box.pld", "1\n2\n\n2\n\n\n", {"box.cfdlb2"}},
    {"pyx record stream", "pyx", "pyx.pld", "3\n2\n", {"pyx.cfdlb2", "pyx.sta"}},
};

// The text with this platform's text-file line ends made "\n"; false when
// a line end is not the platform's own.
bool from_platform_text(const std::string& text, std::string& lf) {
  lf.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
#ifdef _WIN32
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
#else
    if (text[i] == '\r') return false;
#endif
    lf += text[i];
  }
  return true;
}

class Examples : public ::testing::TestWithParam<Example> {};

TEST_P(Examples, TranslateToTheReferenceLibraries) {
  const Example& c = GetParam();
  const fs::path source = fs::path(CFDLINK_SOURCE_DIR) / "examples" / c.folder;
  TempDir dir;
  for (const auto& e : fs::directory_iterator(source)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".pld") || name.ends_with(".wdb") || name.ends_with(".cdb")) {
      fs::copy_file(e.path(), fs::path(dir.path()) / name);
    }
  }
  RunResult r = run_binary(dir.path(), {c.project}, c.answers);
  EXPECT_EQ(r.status, 1) << r.out << r.err;  // the closing pause meets the end of the answers
  EXPECT_NE(r.out.find("successfull"), std::string::npos) << r.out << r.err;
  for (const char* out : c.outputs) {
    SCOPED_TRACE(out);
    const std::string want = read_file((fs::path(CFDLINK_SOURCE_DIR) / "tests/data/examples" / out).string());
    ASSERT_FALSE(want.empty());
    std::string got;
    EXPECT_TRUE(from_platform_text(read_file(dir.file(out)), got)) << "line ends not the platform's own";
    EXPECT_EQ(got, want);
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, Examples, ::testing::ValuesIn(kExamples), case_name<Example>);

// The project named in every form the platform has: relative and absolute,
// and on Windows with a drive letter and either separator.
TEST(ExampleNames, EveryFormOfTheProjectNameFindsItsDatabase) {
  TempDir dir;
  const fs::path box = fs::path(dir.path()) / "box";
  fs::create_directory(box);
  for (const char* f : {"box.pld", "box.wdb"}) {
    fs::copy_file(fs::path(CFDLINK_SOURCE_DIR) / "examples/box" / f, box / f);
  }
  const std::string leaf = fs::path(dir.path()).filename().string();
  std::vector<std::string> names = {"box/box.pld", "box/box", "./box/box.txt",
                                    fs::absolute(box / "box.pld").generic_string()};
#ifdef _WIN32
  names.push_back("box\\box");
  names.push_back("..\\" + leaf + "\\box/box.pld");
  names.push_back(fs::absolute(box / "box.pld").make_preferred().string());  // C:\...\box.pld
#endif
  const std::string want = read_file((fs::path(CFDLINK_SOURCE_DIR) / "tests/data/examples/box.lb2").string());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fs::remove(box / "box.lb2");
    RunResult r = run_binary(dir.path(), {name}, "1\n1\n\n\n\n");
    EXPECT_NE(r.out.find("successfull"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(read_text((box / "box.lb2").string()), want);
  }
}

}  // namespace
