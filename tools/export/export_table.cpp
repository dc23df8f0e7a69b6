/*
 * Turns a statistics file or a profile library into CSV or JSON rows. export_file looks at the
 * first line to choose the reader, then feeds each path to a TableWriter. The writer collects text
 * in buf_ and passes it on in large pieces, and the first row or finish puts out the opening text.
 * Write errors are not looked at row by row: they stay recorded in the stream until finish reports
 * them, so finish must be called once after the last row.
 */
#include "export_table.h"

#include <charconv>
#include <cmath>

#include "text_lines.h"

namespace exporter {

std::string shortest(double v) {
  // NaN and infinity are spelled out here, so the text for them is fixed and a NaN's sign is
  // dropped.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

const char* kind_name(plot::KeyKind k) { return k == plot::KeyKind::WindAngle ? "angle" : "time"; }

}  // namespace

void TableWriter::begin(bool statistics) {
  // Called for every row and again by finish; begun_ makes the later calls do nothing.
  if (begun_) return;
  begun_ = true;
  if (format_ == Format::Csv) {
    buf_ += statistics ? "path,id,minimum,maximum,average\n" : "path,id,key,key_kind,value\n";
  } else {
    buf_ += "[";
  }
}

void TableWriter::number(double v) {
  if (format_ == Format::Json && !std::isfinite(v)) {
    buf_ += "null";
  } else {
    buf_ += shortest(v);
  }
}

void TableWriter::flush_if_full() {
  // Rows are joined up to about 60000 bytes to keep the number of writes low. A short write sets
  // the stream's error flag, which finish reads.
  if (buf_.size() < 60000) return;
  std::fwrite(buf_.data(), 1, buf_.size(), out_);
  buf_.clear();
}

void TableWriter::library_row(const plot::PathProfile& path, double key, plot::KeyKind kind, double value) {
  // Must be read before begin sets begun_. It decides whether a JSON row needs a comma in front of
  // it.
  const bool first = !begun_;
  begin(false);
  const std::string n = std::to_string(path.number), id = std::to_string(path.id);
  if (format_ == Format::Csv) {
    buf_ += n + ',' + id + ',';
    number(key);
    buf_ += ',';
    buf_ += kind_name(kind);
    buf_ += ',';
    number(value);
    buf_ += '\n';
  } else {
    buf_ += first ? "\n" : ",\n";
    buf_ += "{\"path\":" + n + ",\"id\":" + id + ",\"key\":";
    number(key);
    buf_ += ",\"key_kind\":\"";
    buf_ += kind_name(kind);
    buf_ += "\",\"value\":";
    number(value);
    buf_ += '}';
  }
  flush_if_full();
}

void TableWriter::statistics_row(const plot::PathStatistics& row) {
  const bool first = !begun_;
  begin(true);
  const std::string n = std::to_string(row.number), id = std::to_string(row.id);
  if (format_ == Format::Csv) {
    buf_ += n + ',' + id + ',';
    number(row.minimum);
    buf_ += ',';
    number(row.maximum);
    buf_ += ',';
    number(row.average);
    buf_ += '\n';
  } else {
    buf_ += first ? "\n" : ",\n";
    buf_ += "{\"path\":" + n + ",\"id\":" + id + ",\"minimum\":";
    number(row.minimum);
    buf_ += ",\"maximum\":";
    number(row.maximum);
    buf_ += ",\"average\":";
    number(row.average);
    buf_ += '}';
  }
  flush_if_full();
}

bool TableWriter::finish(bool statistics) {
  // Taken before begin for the same reason as in the rows. An empty JSON table comes out as "[]",
  // and one with rows gets its bracket on a line of its own.
  const bool empty = !begun_;
  begin(statistics);
  if (format_ == Format::Json) buf_ += empty ? "]\n" : "\n]\n";
  std::fwrite(buf_.data(), 1, buf_.size(), out_);
  buf_.clear();
  return std::fflush(out_) == 0 && !std::ferror(out_);
}

namespace {

// False means either "not a statistics file" or "could not be opened". The caller tells them apart
// by err.message, which is filled in the second case.
bool is_statistics(const std::string& path, plot::LibraryError& err) {
  std::FILE* f = plot::open_for_reading(path, "a profile library or a statistics file", err.message);
  if (f == nullptr) {
    err.line = 0;
    return false;
  }
  bool stats = false;
  try {
    plot::LineReader in(f, "a profile library or a statistics file");
    std::string line;
    if (in.next(line)) {
      std::string_view s = line;
      // A UTF-8 byte order mark would make the comparison with the head line fail.
      if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
      stats = plot::trim(s) == plot::kStatisticsHead;
    }
  } catch (const plot::Damage&) {
    // The library reader names the damage.
  }
  std::fclose(f);
  return stats;
}

}  // namespace

Outcome export_file(const std::string& path, std::FILE* out, Format format, plot::LibraryError& err) {
  err = plot::LibraryError{};
  TableWriter w(out, format);
  if (is_statistics(path, err)) {
    plot::Statistics st;
    // The file is read completely before the first row goes out, so a damaged one leaves the
    // output empty.
    if (!plot::read_statistics_file(path, st, err)) return Outcome::BadInput;
    for (const auto& row : st.paths) w.statistics_row(row);
    return w.finish(true) ? Outcome::Written : Outcome::WriteFailed;
  }
  if (!err.message.empty()) return Outcome::BadInput;

  // First pass: check the whole library and learn its key kind, keeping nothing.
  plot::ReadOptions check;
  check.keep_paths = 0;
  plot::Library lib;
  if (!plot::read_library_file(path, check, lib, err)) return Outcome::BadInput;
  const plot::KeyKind kind = lib.keys;
  plot::ReadOptions pass;
  pass.keep_paths = 0;
  // Rows are passed on as each path is read, so memory use does not grow with the library. The key
  // kind comes from the first pass.
  pass.on_path = [&](const plot::PathProfile& p) {
    for (const auto& e : p.entries) w.library_row(p, e.key, kind, e.value);
  };
  // Changed between the passes: the rows so far are of no use.
  if (!plot::read_library_file(path, pass, lib, err)) return Outcome::BadInput;
  return w.finish(false) ? Outcome::Written : Outcome::WriteFailed;
}

}  // namespace exporter
