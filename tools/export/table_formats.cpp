// The tidy tables: one row per path and entry of a library (path, id, key,
// key kind, value), one row per path of a statistics file (path, id,
// minimum, maximum, average), each with its path's face when a report is
// given; as CSV with a head line, or as a JSON array of objects.
#include <cmath>

#include "export_format.h"
#include "export_table.h"
#include "profile_formats.h"
#include "text_formats.h"

namespace exporter {

namespace {

using tooltext::shortest;

// The rows of either table, handed to the format's row writers, and the
// output they fill, written out in large pieces.
class TableFormat : public ExportFormat {
 public:
  explicit TableFormat(std::FILE* out) : out_(out) {}

  void begin(const ExportSource& source) override {
    source_ = source;
    head();
    if (source.statistics == nullptr) return;
    for (const profiles::PathStatistics& row : source.statistics->paths) {
      statistics_row(row);
      flush_if_full();
    }
  }

  void path(const profiles::PathProfile& p) override {
    const profiles::Library& lib = *source_.library;
    const char* kind = lib.keys == profiles::KeyKind::WindAngle ? kRelativeAngle : kTime;
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
      const bool closing = lib.pyx && i + 1 == p.entries.size();
      library_row(p, p.entries[i].key, closing ? kAverage : kind, p.entries[i].value);
      flush_if_full();
    }
  }

  bool end() override {
    tail();
    std::fwrite(buf_.data(), 1, buf_.size(), out_);
    buf_.clear();
    return std::fflush(out_) == 0 && !std::ferror(out_);
  }

 protected:
  bool statistics() const { return source_.statistics != nullptr; }
  bool with_faces() const { return source_.faces != nullptr; }
  // The face of a path; empty: none named.
  const std::string& face(long path) const {
    static const std::string none;
    const std::vector<std::string>* faces = source_.faces;
    if (faces == nullptr || path < 1 || static_cast<std::size_t>(path) > faces->size()) return none;
    return (*faces)[static_cast<std::size_t>(path - 1)];
  }

  virtual void head() = 0;
  virtual void library_row(const profiles::PathProfile& p, double key, const char* kind, double value) = 0;
  virtual void statistics_row(const profiles::PathStatistics& row) = 0;
  virtual void tail() = 0;

  std::string buf_;

 private:
  void flush_if_full() {
    if (buf_.size() < 60000) return;
    std::fwrite(buf_.data(), 1, buf_.size(), out_);
    buf_.clear();
  }

  std::FILE* out_;
  ExportSource source_;
};

class CsvTable final : public TableFormat {
 public:
  using TableFormat::TableFormat;

 private:
  void head() override {
    buf_ += statistics() ? "path,id,minimum,maximum,average" : "path,id,key,key_kind,value";
    buf_ += with_faces() ? ",face\n" : "\n";
  }
  void library_row(const profiles::PathProfile& p, double key, const char* kind, double value) override {
    buf_ += std::to_string(p.number) + ',' + std::to_string(p.id) + ',' + shortest(key) + ',' + kind + ',' +
            shortest(value);
    end_row(p.number);
  }
  void statistics_row(const profiles::PathStatistics& row) override {
    buf_ += std::to_string(row.number) + ',' + std::to_string(row.id) + ',' + shortest(row.minimum) + ',' +
            shortest(row.maximum) + ',' + shortest(row.average);
    end_row(row.number);
  }
  void tail() override {}

  void end_row(long path) {
    if (with_faces()) {
      buf_ += ',';
      buf_ += face(path);  // the report's faces need no quoting: "+y", "top"
    }
    buf_ += '\n';
  }
};

class JsonTable final : public TableFormat {
 public:
  using TableFormat::TableFormat;

 private:
  void head() override { buf_ += '['; }
  void library_row(const profiles::PathProfile& p, double key, const char* kind, double value) override {
    tooltext::Json row;
    row["path"] = p.number;
    row["id"] = p.id;
    row["key"] = key;
    row["key_kind"] = kind;
    row["value"] = value;
    put(row, p.number);
  }
  void statistics_row(const profiles::PathStatistics& row) override {
    tooltext::Json r;
    r["path"] = row.number;
    r["id"] = row.id;
    r["minimum"] = row.minimum;
    r["maximum"] = row.maximum;
    r["average"] = row.average;
    put(r, row.number);
  }
  void tail() override { buf_ += rows_ == 0 ? "]\n" : "\n]\n"; }

  // One object a line.
  void put(tooltext::Json& row, long path) {
    if (with_faces()) {
      const std::string& f = face(path);
      row["face"] = f.empty() ? tooltext::Json(nullptr) : tooltext::Json(f);
    }
    buf_ += rows_++ == 0 ? "\n" : ",\n";
    tooltext::append_json(buf_, row);
  }

  long long rows_ = 0;
};

template <class Format>
std::unique_ptr<ExportFormat> make(std::FILE* out) {
  return std::make_unique<Format>(out);
}

}  // namespace

const std::vector<FormatEntry>& formats() {
  static const std::vector<FormatEntry> table = {
      {"csv", make<CsvTable>}, {"json", make<JsonTable>}, energyplus_format(),
      epjson_format(),         modelica_format(),         modelica_table_format(),
  };
  return table;
}

const FormatEntry* find_format(std::string_view name) {
  for (const FormatEntry& f : formats()) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

std::string format_names() {
  const std::vector<FormatEntry>& all = formats();
  std::string names;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) names += i + 1 == all.size() ? " or " : ", ";
    names += all[i].name;
  }
  return names;
}

}  // namespace exporter
