// The project file as read: where each field is found, what a line that is
// off holds, and the single slip (a line gained or lost, a section length
// that does not count its section) that explains a layout off by a line. The
// trace must read what the translator reads, so it is checked against the
// driver's own reading too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver.h"
#include "pld_text.h"
#include "project_trace.h"
#include "run_state.h"
#include "test_files.h"

namespace {

using inspect::ProjectTrace;

// Cuts the text at each newline and drops the newline itself. Blank lines stay as empty strings,
// so element k - 1 is line k of the file. A final newline adds no empty element: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t a = 0;
  while (a < text.size()) {
    std::size_t nl = text.find('\n', a);
    // Without a newline left, nl is npos and the length npos - a exceeds what remains, so substr
    // clips it to the rest of the text; the next statement then moves a to the end and the loop
    // stops.
    out.push_back(text.substr(a, nl - a));
    a = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// Undoes split_lines for a text that ends in a newline. A text whose last line has none gains one
// here.
std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// The well-formed file with one change: line k (1-based) removed, or a line
// inserted before line k.
std::string without_line(const std::string& text, long k) {
  auto l = split_lines(text);
  // k must name an existing line, from 1 to the number of lines: erasing at end() is undefined.
  l.erase(l.begin() + (k - 1));
  return join(l);
}
std::string with_line(const std::string& text, long k, const std::string& added) {
  auto l = split_lines(text);
  // The added text becomes line k and the old line k becomes line k + 1. One past the last line is
  // allowed too and appends.
  l.insert(l.begin() + (k - 1), added);
  return join(l);
}

// Flattens the findings to one "[line] text" row each, in the order the trace lists them. The
// bracketed number lets a test check the line together with the wording; a finding tied to no line
// shows as [0].
std::string findings(const ProjectTrace& t) {
  std::string s;
  for (const auto& f : t.findings) s += "[" + std::to_string(f.line) + "] " + f.text + "\n";
  return s;
}

// Fixes the line numbers that the slip cases below count from: name on 1, reference point on 5,
// section length on 11, its single section line on 12, count on 13, caption on 14, paths from 15.
TEST(ProjectLayout, WellFormedFileFieldByField) {
  PldText p;
  const ProjectTrace t = inspect::trace_project(p.text());
  EXPECT_TRUE(t.clean()) << findings(t);
  EXPECT_EQ(t.end, ProjectTrace::End::Complete);
  EXPECT_EQ(t.name_line, 1);
  // The name is everything before the "!", so the blank in front of the mark belongs to it.
  EXPECT_EQ(t.db_name, "box.wdb ");
  EXPECT_EQ(t.ref.line, 5);
  EXPECT_EQ(t.ref_v[1], -2.25);
  EXPECT_EQ(t.section.line, 11);
  EXPECT_EQ(t.count.line, 13);
  EXPECT_EQ(t.npaths, 2);
  EXPECT_EQ(t.tolerance, 0.05);
  EXPECT_EQ(t.caption_line, 14);
  // An ASSERT, since the lines below index into paths and must not run on a shorter vector.
  ASSERT_EQ(t.paths.size(), 2u);
  EXPECT_EQ(t.paths[0].read.line, 15);
  EXPECT_EQ(t.paths[1].read.line, 16);
  EXPECT_EQ(t.paths[1].id, 12);
  EXPECT_EQ(t.paths[1].z, 6.0);

  std::vector<std::string> shown;
  for (const auto& f : inspect::fields_as_read(t)) shown.push_back(f.where + ": " + f.what);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "line 1: database name \"box.wdb \" (before the \"!\")",
                       "line 5: reference point 1.5 -2.25 3",
                       "line 11: section length 0 (the section's 1 lines follow)",
                       "line 13: 2 flow paths, tolerance 0.05",
                       "lines 15 and 16: flow paths 1 to 2",
                   }));
}

// One damaged project file and what the trace must say of it. The name also becomes part of the
// test's name, so it must be unique and made of letters and digits.
struct SlipCase {
  const char* name;
  std::string text;
  ProjectTrace::End end;
  // Substrings of the findings, in order; the last one names the slip.
  std::vector<std::string> said;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name for a parameter
// instead of its raw bytes.
void PrintTo(const SlipCase& c, std::ostream* os) { *os << c.name; }

class ProjectSlip : public testing::TestWithParam<SlipCase> {};

// Looks for the expected pieces one after another in the flattened findings. Text between two
// pieces is ignored, so a case need not quote whole findings, and an additional finding does not
// fail it.
TEST_P(ProjectSlip, SaysWhichLineHeldWhatAndWhy) {
  const SlipCase& c = GetParam();
  const ProjectTrace t = inspect::trace_project(c.text);
  EXPECT_EQ(t.end, c.end);
  const std::string all = findings(t);
  std::size_t at = 0;
  for (const std::string& s : c.said) {
    // The search starts where the last match ended, which enforces the order. A piece that is
    // missing leaves the position alone, so the pieces after it are still checked and reported.
    std::size_t found = all.find(s, at);
    EXPECT_NE(found, std::string::npos) << "'" << s << "' missing (in order) from:\n" << all;
    if (found != std::string::npos) at = found + s.size();
  }
}

PldText with_paths(std::vector<std::string> lines, const std::string& count = "2 0.05 ! paths and tolerance") {
  PldText p;
  p.path_lines = std::move(lines);
  p.paths_line = count;
  return p;
}

// The undamaged text of 16 lines. The helpers build a new string from it, so cases can share it.
const std::string kGood = PldText().text();

INSTANTIATE_TEST_SUITE_P(
    Slips, ProjectSlip,
    testing::Values(
        // A comment line added before the reference point: every field moves
        // down one line and the count is read from the section line.
        SlipCase{"LineGainedInTheHead",
                 with_line(kGood, 3, "! a comment"),
                 ProjectTrace::End::NoPaths,
                 {"[5] the reference point X Y Z is read on line 5, which holds \"line 4\" (words: a comment or "
                  "title line)",
                  "[11] the section length", "line 11, which holds \"line 10\"",
                  "[13] the number of flow paths and the tolerance are read on line 13, which holds \"section line\"",
                  "the count read is 0, and cfdlink stops on it",
                  "most likely the file gained a line: with one of lines 2 to 5 removed, every field stands where "
                  "cfdlink reads it"}},
        // A blank line deleted in the head: the reference point is one line early.
        SlipCase{"LineLostInTheHead",
                 without_line(kGood, 3),
                 ProjectTrace::End::NoPaths,
                 {"[5] the reference point X Y Z is read on line 5, which holds \"line 6\"",
                  "most likely the file lost a line (a deleted blank or comment line): with a line added before one "
                  "of lines 2 to 4, every field stands where cfdlink reads it"}},
        SlipCase{
            "LineLostBeforeTheSectionLine",
            without_line(kGood, 8),
            ProjectTrace::End::NoPaths,
            {"[11] the section length", "holds \"section line\"", "with a line added before one of lines 6 to 10"}},
        // The count line read from the caption: the line between them was lost.
        SlipCase{"CaptionLineGained",
                 with_line(kGood, 14, "id x y z"),
                 ProjectTrace::End::PathUnreadable,
                 {"[15] flow path 1 (\"id x y z\") is read on line 15, which holds \"id x y z\"",
                  "with one of lines 14 and 15 removed"}},
        SlipCase{"SectionLongerThanItsLength",
                 [] {
                   PldText p;
                   p.section = {"section line", "another section line"};
                   return p.text();
                 }(),
                 ProjectTrace::End::NoPaths,
                 {"[13] the number of flow paths and the tolerance are read on line 13, which holds \"another section "
                  "line\"",
                  "most likely the file gained a line: with one of lines 12 and 13 removed"}},
        SlipCase{"CommentAmongThePaths",
                 with_paths({"11 1.0 2.0 3.0", "# the second opening", "12 4.0 5.0 6.0"}).text(),
                 ProjectTrace::End::PathUnreadable,
                 {"[16] flow path 2 (\"id x y z\") is read on line 16, which holds \"# the second opening\" (words",
                  "with line 16 (\"# the second opening\") removed"}},
        SlipCase{"PathLostItsId",
                 with_paths({"11 1.0 2.0 3.0", "4.0 5.0 6.0"}).text(),
                 ProjectTrace::End::Complete,
                 {"[16] line 16 (flow path 2) holds \"4.0 5.0 6.0\", 3 numbers where a flow path has 4 (id x y z): "
                  "it most likely lost its id or a coordinate"}},
        SlipCase{"PathGainedANumber",
                 with_paths({"11 1.0 2.0 3.0 9.5", "12 4.0 5.0 6.0"}).text(),
                 ProjectTrace::End::Complete,
                 {"[15] line 15 holds 5 numbers where a flow path has 4 (id x y z): the extra ones are read as the "
                  "next path's"}},
        SlipCase{"PathWithAComment",
                 with_paths({"11 1.0 2.0 3.0 ! north wall", "12 4.0 5.0 6.0"}).text(),
                 ProjectTrace::End::PathUnreadable,
                 {"[15] line 15 (flow path 1) holds \"11 1.0 2.0 3.0 ! north wall\": the words after its numbers"}},
        SlipCase{"FewerPathsThanAnnounced",
                 with_paths({"11 1.0 2.0 3.0", "12 4.0 5.0 6.0"}, "3 0.05").text(),
                 ProjectTrace::End::PathUnreadable,
                 {"[17] flow path 3 (\"id x y z\") is read on line 17, which holds nothing (the file has ended) (2 of "
                  "3 flow paths read)"}},
        SlipCase{"MorePathsThanAnnounced",
                 with_paths({"11 1.0 2.0 3.0", "12 4.0 5.0 6.0", "13 7 8 9"}).text(),
                 ProjectTrace::End::Complete,
                 {"[17] line 17 holds one more flow path than the count on line 13 announces (2): cfdlink reads no "
                  "further"}},
        SlipCase{"CountBeyondTheFile",
                 with_paths({"11 1.0 2.0 3.0", "12 4.0 5.0 6.0"}, "2000000 0.05").text(),
                 ProjectTrace::End::TooManyPaths,
                 {"[13] line 13 announces 2000000 flow paths, more than the rest of the file can hold (2 path lines "
                  "follow), and cfdlink stops on it"}},
        SlipCase{"CountInWords",
                 with_paths({"11 1.0 2.0 3.0"}, "two 0.05").text(),
                 ProjectTrace::End::NoPaths,
                 {"[13] the number of flow paths and the tolerance are read on line 13, which holds \"two 0.05\"",
                  "the count read is 0"}},
        SlipCase{"NoExclamationMark",
                 std::string("box.wdb\n") + std::string(2000, 'x'),
                 ProjectTrace::End::NotAProject,
                 {"[0] no \"!\" ends a database name"}}),
    [](const testing::TestParamInfo<SlipCase>& i) { return std::string(i.param.name); });

// The trace reads what the translator reads: the same reference point,
// count, tolerance and paths, or a stop where the trace ends early.
TEST(ProjectLayout, ReadsWhatTheTranslatorReads) {
  // Mixes files that read to the end with files that stop early, and includes number forms where
  // two readers could differ: an exponent, a bare ".5", a blank line between paths and a path
  // spread over two lines.
  const std::vector<std::string> texts = {
      kGood,
      with_line(kGood, 3, "! a comment"),
      without_line(kGood, 3),
      with_line(kGood, 12, "another section line"),
      with_paths({"11 1.0 2.0 3.0 9.5", "12 4.0 5.0 6.0"}).text(),
      with_paths({"11 1.0 2.0 3.0", "4.0 5.0 6.0"}).text(),
      with_paths({"11 1e3 -2 .5", "", "  12   4 5\n6"}).text(),
      [] {
        PldText p;
        // The reference point itself runs over a line break, so the lines after it stand one lower
        // than in the good file.
        p.ref_line = "1.5\n-2.25 3";
        // Length 1 stands for two section lines, which is why the section below has two.
        p.count_line = "0 1";
        p.section = {"a", "b"};
        return p.text();
      }(),
  };
  for (std::size_t n = 0; n < texts.size(); ++n) {
    SCOPED_TRACE(n);
    TempDir dir;
    write_file(dir.file("p.pld"), texts[n]);
    const ProjectTrace t = inspect::trace_project(texts[n]);
    RunState st;
    // Takes what the driver prints, so stops that are expected here do not clutter the test's
    // output. The system deletes the file when it is closed.
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    st.out = st.err = sink;
    st.mode = RunMode::kInspect;
    bool stopped = false;
    try {
      start_run(st);
      set_project_name(st, dir.file("p.pld").c_str());
      read_project_file(st, false);
    } catch (const RunStop&) {
      // Only RunStop counts as a stop; another exception would fail the test.
      stopped = true;
    }
    // st still holds the closed stream, so from here on only its values may be used.
    std::fclose(sink);
    EXPECT_EQ(stopped, t.end != ProjectTrace::End::Complete);
    // Compared even after a stop: both readers must hold the same values at the point where they
    // gave up. The comparison is exact, with no rounding allowance.
    EXPECT_EQ(st.pld_ref.x, t.ref_v[0]);
    EXPECT_EQ(st.pld_ref.y, t.ref_v[1]);
    EXPECT_EQ(st.pld_ref.z, t.ref_v[2]);
    EXPECT_EQ(st.npaths, t.npaths);
    EXPECT_EQ(st.tolerance, t.tolerance);
    // A stopped run has no full set of paths to compare.
    if (stopped) continue;
    ASSERT_EQ(static_cast<std::size_t>(st.npaths), t.paths.size());
    for (long i = 1; i <= st.npaths; ++i) {
      // The driver's arrays count paths from 1 and the trace's vector from 0, so path 1 is
      // paths[0].
      const auto& p = t.paths[static_cast<std::size_t>(i - 1)];
      EXPECT_EQ(st.id[i], p.id);
      EXPECT_EQ(st.x[i], p.x);
      EXPECT_EQ(st.y[i], p.y);
      EXPECT_EQ(st.z[i], p.z);
    }
  }
}

}  // namespace
