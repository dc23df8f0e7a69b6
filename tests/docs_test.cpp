// Manual pages and the bash completion: installed where man and bash look,
// well-formed, and naming every option each program's --help names.
#include <gtest/gtest.h>

#include <cctype>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// Texts joined by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

// The name does several jobs: it is the installed executable, the stem of the manual page, the
// file name of the completion and the first word of a completed command line. The binary is the
// path of the built program that is run for its --help.
struct Program {
  const char* name;
  const char* binary;
};

const Program kPrograms[] = {
    {"cfdlink", CFDLINK_BINARY},
    {"cfdlink-inspect", CFDLINK_INSPECT_BINARY},
    {"cfdlink-plot", CFDLINK_PLOT_BINARY},
    {"cfdlink-export", CFDLINK_EXPORT_BINARY},
    {"cfdlink-synth", CFDLINK_SYNTH_BINARY},
};

const std::string kSource = CFDLINK_SOURCE_DIR;
// Built from kSource at start-up, so it has to stay below it: globals of one source file are
// initialised in the order they are defined.
const std::string kCompletion = kSource + "/docs/completion/cfdlink.bash";

// The long options a program's --help names.
std::set<std::string> help_options(const Program& p) {
  TempDir dir;
  RunResult r = run_program(p.binary, dir.path(), {"--help"}, nullptr);
  // EXPECT rather than ASSERT, which gtest allows only in functions returning void.
  EXPECT_EQ(r.status, 0) << p.name;
  std::set<std::string> out;
  // "--name" where it starts a word: two or more lower-case letters and inner dashes.
  // (std::regex would do, but gcc's sanitizer build warns inside it.)
  const std::string& t = r.out;
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-'; };
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  for (std::size_t i = 0; i + 2 < t.size(); ++i) {
    // The dashes must not continue a word, so neither "a--b" nor the later dashes of "---x" start
    // an option, and a lower-case letter must follow.
    if (t[i] != '-' || t[i + 1] != '-' || (i > 0 && word(t[i - 1])) || !lower(t[i + 2])) continue;
    // Takes letters and dashes, then drops trailing dashes: "--kind=pyx" gives "--kind", and
    // "--no-" gives "--no". The trimming stops at the letter at i + 2 at the latest. The length
    // test below then leaves out "--x", which has one letter only.
    std::size_t j = i + 2;
    while (j < t.size() && (lower(t[j]) || t[j] == '-')) ++j;
    while (t[j - 1] == '-') --j;
    if (j - i >= 4) out.insert(t.substr(i, j - i));
  }
  // An empty set would let the loops over the options pass without checking anything.
  EXPECT_FALSE(out.empty()) << p.name;
  return out;
}

TEST(Manual, InstalledWithTheProgramsAndTheCompletion) {
#ifdef _WIN32
  GTEST_SKIP() << "installs with the build machine's cmake, which Wine cannot start";
#endif
  TempDir prefix;
  const std::string build = fs::path(CFDLINK_BINARY).parent_path().string();
  RunResult r = run_shell(
      prefix.path(), cat({"cmake --install ", shell_quote(build), " --prefix ", shell_quote(prefix.path())}), nullptr);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(fs::is_regular_file(prefix.file(cat({"bin/", p.name}))));
    const std::string page = prefix.file(cat({"share/man/man1/", p.name, ".1"}));
    ASSERT_TRUE(fs::is_regular_file(page));
    EXPECT_EQ(read_file(page), read_file(cat({kSource, "/docs/man/", p.name, ".1"})));
    // The same script is installed once under each program's name, because bash-completion looks
    // for a file named after the command being completed.
    EXPECT_EQ(read_file(prefix.file(cat({"share/bash-completion/completions/", p.name}))), read_file(kCompletion));
  }
}

TEST(Manual, EveryPageIsWellFormedAndNamesEveryOption) {
  // groff is optional: without it the text checks below still run and only the formatting check is
  // left out.
  const bool groff = run_shell(".", "command -v groff", nullptr).status == 0;
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const std::string file = cat({kSource, "/docs/man/", p.name, ".1"});
    const std::string page = read_file(file);
    std::string th = ".TH ";
    for (char c : std::string(p.name)) th += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    th += " 1 ";
    // rfind from position 0 can match only at the very start, so the page has to open with its
    // title line, such as ".TH CFDLINK-PLOT 1 ".
    EXPECT_EQ(page.rfind(th, 0), 0u);
    for (const char* section : {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH EXIT STATUS\n"}) {
      EXPECT_NE(page.find(section), std::string::npos) << section;
    }
    EXPECT_NE(page.find(cat({p.name, " \\- "})), std::string::npos) << "NAME line";
    for (const std::string& opt : help_options(p)) {
      // The pages write each dash with a backslash before it, so "--report" is looked for as
      // "\-\-report".
      std::string roff;
      for (char c : opt) {
        if (c == '-') roff += '\\';
        roff += c;
      }
      EXPECT_NE(page.find(roff), std::string::npos) << opt << " is missing from " << file;
    }
    if (groff) {
      // -z drops the formatted page and -ww turns on all warnings. Warnings alone do not change
      // the exit status, hence the separate check that standard error is empty.
      RunResult g = run_shell(".", cat({"groff -man -Tutf8 -ww -z ", shell_quote(file)}), nullptr);
      EXPECT_EQ(g.status, 0);
      EXPECT_EQ(g.err, "") << "groff warns about " << file;
    }
  }
}

// What the completion offers for a command line whose last word is being
// typed, in folder dir.
std::vector<std::string> complete(const std::string& dir, const std::vector<std::string>& words) {
  // Quoting keeps an empty last word as an array element of its own; it stands for a cursor after
  // a space with nothing typed yet.
  std::string arr;
  for (const std::string& w : words) {
    arr += ' ';
    arr += shell_quote(w);
  }
  // Sets the variables bash itself would fill before calling the function. COMP_CWORD is the index
  // of the last word, 2 for {"cfdlink-plot", "--paths", ""}, so words must not be empty.
  const std::string script = cat({"source ", shell_quote(kCompletion), "; COMP_WORDS=(", arr,
                                  "); COMP_CWORD=", std::to_string(words.size() - 1),
                                  "; _cfdlink_complete; printf '%s\\n' \"${COMPREPLY[@]}\""});
  RunResult r = run_shell(dir, cat({"bash -c ", shell_quote(script)}), nullptr);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    // With no offers printf still prints one blank line; dropping it makes the result an empty
    // list.
    if (!l.empty()) out.push_back(l);
  }
  // Callers rely on this order, for binary_search and for comparing with lists written in sorted
  // order.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Completion, EveryOptionOfEveryProgram) {
#ifdef _WIN32
  GTEST_SKIP() << "bash completion: there is no bash on Windows";
#endif
  TempDir dir;
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const auto offered = complete(dir.path(), {p.name, "-"});
    for (const std::string& opt : help_options(p)) {
      // Checks one direction only: offers beyond those in --help do not fail here.
      EXPECT_TRUE(std::binary_search(offered.begin(), offered.end(), opt)) << opt;
    }
  }
}

TEST(Completion, FilesAndValuesByPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "bash completion: there is no bash on Windows";
#endif
  TempDir dir;
  // One empty file per suffix, each with its own first letter, so an offer shows which suffixes
  // were let through. The folder is there because it is expected wherever files are.
  for (const char* f : {"a.lb2", "b.cfdlb2", "c.sta", "d.pld", "e.txt", "f.wdb", "g.svg", "h.json", "i.csv"}) {
    write_file(dir.file(f), "");
  }
  fs::create_directory(dir.file("sub"));
  using W = std::vector<std::string>;
  // The last of words is the one being typed. offered is the complete expected list, in sorted
  // order; an empty one means that nothing may be proposed, not even files.
  struct Case {
    W words;
    W offered;
  };
  const Case cases[] = {
      {{"cfdlink", ""}, {"d.pld", "sub"}},
      {{"cfdlink-inspect", ""}, {"d.pld", "sub"}},
      {{"cfdlink-inspect", "d.pld", "--db", ""}, {"f.wdb", "sub"}},
      {{"cfdlink-inspect", "d.pld", "--kind", ""}, {"cdb", "pyx", "wdb"}},
      {{"cfdlink-inspect", "d.pld", "--kind=p"}, {"--kind=pyx"}},
      {{"cfdlink-plot", ""}, {"a.lb2", "b.cfdlb2", "sub"}},
      {{"cfdlink-plot", "a.lb2", "--report", ""}, {"h.json", "sub"}},
      {{"cfdlink-plot", "a.lb2", "-o", ""}, {"g.svg", "sub"}},
      {{"cfdlink-plot", "a.lb2", "--paths", ""}, {}},
      {{"cfdlink-plot", "--p"}, {"--paths", "--polar"}},
      {{"cfdlink-export", ""}, {"a.lb2", "b.cfdlb2", "c.sta", "sub"}},
      {{"cfdlink-export", "c.sta", "--format", ""},
       {"csv", "energyplus", "epjson", "json", "modelica", "modelica-table"}},
      {{"cfdlink-export", "c.sta", "--format=j"}, {"--format=json"}},
      {{"cfdlink-export", "c.sta", "-o", ""}, {"e.txt", "h.json", "i.csv", "sub"}},
      {{"cfdlink-synth", "--kind", "cdb"}, {"cdb-steady", "cdb-transient"}},
      {{"cfdlink-synth", "-o", ""}, {"sub"}},
      {{"cfdlink-synth", "--grid", ""}, {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& w : c.words) {
      line += w;
      line += ' ';
    }
    SCOPED_TRACE(line);
    EXPECT_EQ(complete(dir.path(), c.words), c.offered);
  }
}

}  // namespace
