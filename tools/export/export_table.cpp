#include "export_table.h"

#include <charconv>
#include <cmath>

#include "text_lines.h"

namespace exporter {

std::string shortest(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

const char kRelativeAngle[] = "relative-angle";
const char kTime[] = "time";
const char kAverage[] = "average";

void TableWriter::begin(bool statistics) {
  if (begun_) return;
  begun_ = true;
  if (format_ == Format::Csv) {
    buf_ += statistics ? "path,id,minimum,maximum,average" : "path,id,key,key_kind,value";
    buf_ += faces_ != nullptr ? ",face\n" : "\n";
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

void TableWriter::face(long path) {
  if (faces_ == nullptr) return;
  const std::string none;
  const std::string& f =
      path >= 1 && static_cast<std::size_t>(path) <= faces_->size() ? (*faces_)[static_cast<std::size_t>(path - 1)]
                                                                    : none;
  if (format_ == Format::Csv) {
    buf_ += ',';
    buf_ += f;  // the report's faces need no quoting: "+y", "top"
  } else if (f.empty()) {
    buf_ += ",\"face\":null";
  } else {
    buf_ += ",\"face\":\"" + f + '"';
  }
}

void TableWriter::flush_if_full() {
  if (buf_.size() < 60000) return;
  std::fwrite(buf_.data(), 1, buf_.size(), out_);
  buf_.clear();
}

void TableWriter::library_row(const profiles::PathProfile& path, double key, const char* kind, double value) {
  const bool first = !begun_;
  begin(false);
  const std::string n = std::to_string(path.number), id = std::to_string(path.id);
  if (format_ == Format::Csv) {
    buf_ += n + ',' + id + ',';
    number(key);
    buf_ += ',';
    buf_ += kind;
    buf_ += ',';
    number(value);
    face(path.number);
    buf_ += '\n';
  } else {
    buf_ += first ? "\n" : ",\n";
    buf_ += "{\"path\":" + n + ",\"id\":" + id + ",\"key\":";
    number(key);
    buf_ += ",\"key_kind\":\"";
    buf_ += kind;
    buf_ += "\",\"value\":";
    number(value);
    face(path.number);
    buf_ += '}';
  }
  flush_if_full();
}

void TableWriter::statistics_row(const profiles::PathStatistics& row) {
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
    face(row.number);
    buf_ += '\n';
  } else {
    buf_ += first ? "\n" : ",\n";
    buf_ += "{\"path\":" + n + ",\"id\":" + id + ",\"minimum\":";
    number(row.minimum);
    buf_ += ",\"maximum\":";
    number(row.maximum);
    buf_ += ",\"average\":";
    number(row.average);
    face(row.number);
    buf_ += '}';
  }
  flush_if_full();
}

bool TableWriter::finish(bool statistics) {
  const bool empty = !begun_;
  begin(statistics);
  if (format_ == Format::Json) buf_ += empty ? "]\n" : "\n]\n";
  std::fwrite(buf_.data(), 1, buf_.size(), out_);
  buf_.clear();
  return std::fflush(out_) == 0 && !std::ferror(out_);
}

namespace {

// Whether the first line of in is a statistics file's head; in is left at its start.
bool is_statistics(std::FILE* in) {
  bool stats = false;
  try {
    profiles::LineReader lines(in, "a profile library or a statistics file");
    std::string line;
    if (lines.next(line)) {
      std::string_view s = line;
      if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
      stats = profiles::trim(s) == profiles::kStatisticsHead;
    }
  } catch (const profiles::Damage&) {
    // The library reader names the damage.
  }
  std::rewind(in);
  return stats;
}

}  // namespace

bool check_input(std::FILE* in, Checked& c, profiles::LibraryError& err) {
  err = profiles::LibraryError{};
  c = Checked{};
  c.statistics = is_statistics(in);
  bool ok = false;
  if (c.statistics) {
    profiles::Statistics st;
    ok = profiles::read_statistics(in, st, err);
    c.npaths = static_cast<long>(st.paths.size());
  } else {
    profiles::ReadOptions check;
    check.keep_paths = 0;
    profiles::Library lib;
    ok = profiles::read_library(in, check, lib, err);
    c.pyx = lib.pyx;
    c.keys = lib.keys;
    c.npaths = lib.npaths;
  }
  std::rewind(in);
  return ok;
}

Outcome write_table(std::FILE* in, const Checked& c, std::FILE* out, Format format,
                    const std::vector<std::string>* faces, profiles::LibraryError& err) {
  err = profiles::LibraryError{};
  TableWriter w(out, format, faces);
  if (c.statistics) {
    profiles::Statistics st;
    if (!profiles::read_statistics(in, st, err)) return Outcome::BadInput;
    for (const auto& row : st.paths) w.statistics_row(row);
    return w.finish(true) ? Outcome::Written : Outcome::WriteFailed;
  }
  const char* kind = c.keys == profiles::KeyKind::WindAngle ? kRelativeAngle : kTime;
  profiles::ReadOptions pass;
  pass.keep_paths = 0;
  pass.on_path = [&](const profiles::PathProfile& p) {
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
      const bool closing = c.pyx && i + 1 == p.entries.size();
      w.library_row(p, p.entries[i].key, closing ? kAverage : kind, p.entries[i].value);
    }
  };
  profiles::Library lib;
  // Changed since it was checked: the rows so far are of no use.
  if (!profiles::read_library(in, pass, lib, err)) return Outcome::BadInput;
  if (lib.keys != c.keys || lib.pyx != c.pyx) {
    err.line = 0;
    err.message = "changed while it was read";
    return Outcome::BadInput;
  }
  return w.finish(false) ? Outcome::Written : Outcome::WriteFailed;
}

}  // namespace exporter
