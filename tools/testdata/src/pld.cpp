#include <fstream>
#include <stdexcept>

#include "cfdlink_testdata.h"

namespace td {

namespace {

void line(std::string& s, const std::string& text) {
  s += text;
  s += '\n';
}

std::string with_comment(std::string text, const std::string& comment) {
  if (!comment.empty()) {
    text += ' ';
    text += comment;
  }
  return text;
}

}  // namespace

std::string pld_text(const Pld& pld) {
  std::string s;
  line(s, pld.db_name + "!" + pld.title);
  for (const auto& h : pld.head) line(s, h);
  line(s, pld.ref_line
              ? *pld.ref_line
              : with_comment(num(pld.ref[0]) + " " + num(pld.ref[1]) + " " + num(pld.ref[2]), pld.ref_comment));
  for (const auto& m : pld.middle) line(s, m);
  line(s,
       pld.n_line ? *pld.n_line : with_comment(std::to_string(pld.first) + " " + std::to_string(pld.n), pld.n_comment));
  // The N + 1 lines skipped after line 11: the given ones, then filler.
  std::int64_t skipped = pld.n < 0 ? 0 : pld.n + 1;
  if (static_cast<std::int64_t>(pld.section.size()) > skipped) skipped = static_cast<std::int64_t>(pld.section.size());
  for (std::int64_t i = 0; i < skipped; ++i) {
    if (static_cast<std::size_t>(i) < pld.section.size())
      line(s, pld.section[static_cast<std::size_t>(i)]);
    else
      line(s, i == 0 ? "level heights" : "level " + std::to_string(i));
  }
  std::int64_t count = pld.path_count ? *pld.path_count : static_cast<std::int64_t>(pld.paths.size());
  line(s, pld.count_line ? *pld.count_line
                         : with_comment(std::to_string(count) + " " + num(pld.tolerance), pld.count_comment));
  line(s, pld.paths_caption);
  for (const auto& p : pld.paths) {
    if (p.line) {
      line(s, *p.line);
      continue;
    }
    line(s, with_comment(std::to_string(p.id) + " " + num(p.x) + " " + num(p.y) + " " + num(p.z), p.comment));
  }
  s += pld.trailer;
  return s;
}

void write_pld(const std::filesystem::path& file, const Pld& pld) {
  std::string text = pld_text(pld);
  // Binary mode keeps each line end a single newline character on Windows too.
  std::ofstream f(file, std::ios::binary);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  f.close();
  // Checked after close, so that a failed open, write or final flush all end here.
  if (!f) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace td
