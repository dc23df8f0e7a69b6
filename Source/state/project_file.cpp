#include "project_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "Heap.h"
#include "db_map.h"
#include "path_lines.h"

namespace project_file {

namespace {

// A "%ld" value stored in a 4-byte field: out-of-range text saturates as it
// does where long has 4 bytes.
std::int32_t narrow(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// `want` numbers into `f`, noting their lines where the source keeps them;
// the count taken.
template <class Each>
int numbers(Source& in, FieldLines* f, int want, Each&& each) {
  if (f != nullptr) f->want = want;
  for (int k = 0; k < want; ++k) {
    const bool ok = each(k);
    if (f == nullptr) {
      if (!ok) return k;
      continue;
    }
    const std::int64_t at = in.number_at();
    if (k == 0) f->line = in.line_of(at);
    if (!ok) {
      if (k == 0 && in.at_end()) f->line = in.line_count() + 1;
      return k;
    }
    f->last_line = in.line_of(at);
    ++f->got;
  }
  return want;
}

}  // namespace

End read(Source& in, Fields& f, Sink& sink, Lines* lines, long long section_n) {
  // Database name: everything before the first "!", of at most kDbNameMax characters.
  f.db_name.clear();
  long line = 1;
  for (std::size_t n = 0;; ++n) {
    const int c = in.get();
    if (c == '!') break;
    if (c == '\n') ++line;
    if (c == EOF || n >= kDbNameMax) return End::NotAProject;
    f.db_name.push_back(static_cast<char>(c));
  }
  if (lines != nullptr) lines->name_line = in.line_of(in.tell() - 1);
  line += in.skip_lines(1 + 3);  // the rest of line 1, lines 2 to 4

  // The reference point "X Y Z": three numbers, the last ended by white space
  // (a comment may follow); one that does not read so (decimal commas read
  // "12,5" as 12) is not sound, and the reading goes on from the same place.
  f.ref_line = line;
  const int got = numbers(in, lines ? &lines->ref : nullptr, 3, [&](int k) { return in.real(f.ref[k]); });
  f.ref_sound = got == 3;
  if (f.ref_sound) {
    const int c = in.get();
    if (c != EOF) {
      f.ref_sound = std::isspace(c) != 0;
      in.unget(c);
    }
  }
  in.skip_lines(6);

  numbers(in, lines ? &lines->section : nullptr, 2,
          [&](int k) { return in.integer(k == 0 ? f.section_first : f.section_n); });
  in.skip_lines(static_cast<long long>(narrow(section_n >= 0 ? section_n : f.section_n)) + 2);

  long long paths = 0;
  f.count_at = in.tell();
  numbers(in, lines ? &lines->count : nullptr, 2,
          [&](int k) { return k == 0 ? in.integer(paths) : in.real(f.tolerance); });
  f.npaths = narrow(paths);
  if (f.npaths < 1) return End::NoPaths;

  // Every path line takes at least one byte: a count the file cannot hold is refused.
  f.bytes_left = in.bytes_left();
  const bool too_many = f.bytes_left >= 0 && f.bytes_left < f.npaths;
  if (!too_many) sink.begin(f);
  in.skip_lines(2);
  if (lines != nullptr) lines->paths_at = in.tell();
  if (too_many) return End::TooManyPaths;

  in.begin_paths();
  bool plain = true;
  for (long i = 1; i <= f.npaths; ++i) {
    long long id = 0;
    double xyz[3] = {0, 0, 0};
    FieldLines* fl = nullptr;
    if (lines != nullptr) {
      lines->paths.emplace_back();
      fl = &lines->paths.back();
    }
    if (plain && fl == nullptr && in.plain_path(id, xyz[0], xyz[1], xyz[2])) {
      sink.path(i, id, xyz[0], xyz[1], xyz[2], true);
      continue;
    }
    plain = false;
    f.failed_at = in.record_at();
    const int n = numbers(in, fl, 4, [&](int k) { return k == 0 ? in.integer(id) : in.real(xyz[k - 1]); });
    sink.path(i, id, xyz[0], xyz[1], xyz[2], n == 4);
    if (n < 4) {
      in.end_paths();
      f.paths_read = i - 1;
      return End::PathUnreadable;
    }
    in.skip_blanks();  // the "\n" of "%lld %lf %lf %lf\n"
  }
  in.end_paths();
  f.paths_read = f.npaths;
  f.failed_at = -1;
  return End::Complete;
}

// ---- a text in memory ----

TextSource::TextSource(const std::string& text) : s_(text) {
  starts_.push_back(0);
  for (std::size_t i = 0; i < s_.size(); ++i) {
    if (s_[i] == '\n') starts_.push_back(i + 1);
  }
}

int TextSource::get() { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_++]) : EOF; }

void TextSource::unget(int c) {
  if (c != EOF && pos_ > 0) --pos_;
}

long TextSource::skip_lines(long long n) {
  long ends = 0;
  for (long long i = 0; i < n && pos_ < s_.size(); ++i) {
    std::size_t k = 0;
    while (pos_ < s_.size() && k < 1023) {
      ++k;
      if (s_[pos_++] == '\n') {
        ++ends;
        break;
      }
    }
  }
  return ends;
}

void TextSource::skip_blanks() {
  while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
}

std::string TextSource::next_word() {
  skip_blanks();
  at_ = pos_;
  std::size_t end = pos_;
  while (end < s_.size() && !std::isspace(static_cast<unsigned char>(s_[end]))) ++end;
  return s_.substr(pos_, end - pos_);
}

// The conversions fscanf makes, over the word only: sscanf over the whole
// rest of the text would measure it on every call.
bool TextSource::integer(long long& v) {
  const std::string w = next_word();
  long long r = 0;
  int used = 0;
  if (w.empty() || std::sscanf(w.c_str(), "%lld%n", &r, &used) != 1) return false;
  v = r;
  pos_ += static_cast<std::size_t>(used);
  return true;
}

bool TextSource::real(double& v) {
  const std::string w = next_word();
  double r = 0;
  int used = 0;
  if (w.empty() || std::sscanf(w.c_str(), "%lf%n", &r, &used) != 1) return false;
  v = r;
  pos_ += static_cast<std::size_t>(used);
  return true;
}

long TextSource::line_of(std::int64_t p) const {
  std::size_t q = p < 0 ? 0 : static_cast<std::size_t>(p);
  q = std::min(q, s_.empty() ? std::size_t{0} : s_.size() - 1);
  auto it = std::upper_bound(starts_.begin(), starts_.end(), q);
  return static_cast<long>(it - starts_.begin());
}

long TextSource::line_count() const {
  const long ends = static_cast<long>(starts_.size()) - 1;
  return ends + (!s_.empty() && s_.back() != '\n' ? 1 : 0);
}

}  // namespace project_file

// ---- the open stream of a run ----

namespace {

using project_file::End;

// The stream with fscanf's own conversions.
class FileSource : public project_file::Source {
 public:
  explicit FileSource(std::FILE* f) : f_(f) {}
  int get() override { return std::fgetc(f_); }
  void unget(int c) override { std::ungetc(c, f_); }
  bool integer(long long& v) override { return std::fscanf(f_, "%lld", &v) == 1; }
  bool real(double& v) override { return std::fscanf(f_, "%lf", &v) == 1; }
  // One line of at most 1023 characters; a longer line counts as several.
  long skip_lines(long long n) override {
    char line[1024];
    long ends = 0;
    for (long long i = 0; i < n; ++i) {
      if (std::fgets(line, sizeof line, f_) == nullptr) break;
      if (std::strchr(line, '\n') != nullptr) ++ends;
    }
    return ends;
  }
  void skip_blanks() override { [[maybe_unused]] int got = std::fscanf(f_, " "); }
  // Positions through the platform layer: msvcrt's ftell is off on a text
  // stream of plain LF line ends.
  std::int64_t tell() override { return db_map::tell(f_); }
  long long bytes_left() override {
    std::uint64_t size = 0;
    if (!db_map::regular_file_size(f_, size)) return -1;
    const std::int64_t pos = db_map::tell(f_);
    if (pos < 0) return -1;
    return static_cast<long long>(size) - pos;
  }
  std::int64_t record_at() override { return std::ftell(f_); }
  void begin_paths() override { fast_ = std::make_unique<PathLineReader>(f_); }
  bool plain_path(long long& id, double& x, double& y, double& z) override { return fast_->next(id, x, y, z); }
  void end_paths() override { fast_.reset(); }

 private:
  std::FILE* f_;
  std::unique_ptr<PathLineReader> fast_;
};

void note_reference_slip(RunState& st, long line);
void peek_beyond_count(RunState& st, std::FILE* f, std::int64_t count_at);

// The fields and path vectors of the run state.
class RunPaths : public project_file::Sink {
 public:
  explicit RunPaths(RunState& st) : st_(st) {}
  // The fields before the paths, once.
  void take_header(const project_file::Fields& f) {
    if (taken_) return;
    taken_ = true;
    st_.pld_ref = Point3{f.ref[0], f.ref[1], f.ref[2]};
    if (!f.ref_sound) note_reference_slip(st_, f.ref_line);
    st_.npaths = f.npaths;
    st_.tolerance = f.tolerance;
  }
  void begin(const project_file::Fields& f) override {
    take_header(f);
    const std::int32_t npaths = f.npaths;
    st_.x = alc_vector<double>(st_, 1, npaths, "x");
    st_.y = alc_vector<double>(st_, 1, npaths, "y");
    st_.z = alc_vector<double>(st_, 1, npaths, "z");
    st_.id = alc_vector<std::int32_t>(st_, 1, npaths, "id");
    st_.wp = alc_vector<double>(st_, 1, npaths, "wp");
  }
  void path(long i, long long id, double x, double y, double z, bool complete) override {
    if (!complete) return;
    st_.id[i] = id > INT32_MAX ? INT32_MAX : id < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(id);
    st_.x[i] = x;
    st_.y[i] = y;
    st_.z[i] = z;
  }

 private:
  RunState& st_;
  bool taken_ = false;
};

// The line on which a numeric read that started at byte `at` failed: the
// first line from there on that is not white space only, and its text.
struct FailedLine {
  long line = 1;
  std::string text;
  bool at_end = true;  // only white space up to the end of the file
};

// From byte `at` on, or (at < 0) from the start of line `from_line`.
FailedLine failed_line(std::FILE* f, long at, long from_line = 0) {
  FailedLine r;
  if ((at < 0 && from_line < 1) || std::fseek(f, 0, SEEK_SET) != 0) return r;
  std::string& text = r.text;
  long pos = 0;
  int c = 0;
  auto before = [&] { return at >= 0 ? pos < at : r.line < from_line; };
  for (; before() && (c = std::fgetc(f)) != EOF; ++pos) {
    if (c == '\n') {
      ++r.line;
      text.clear();
    } else {
      text.push_back(static_cast<char>(c));
    }
  }
  while ((c = std::fgetc(f)) != EOF && c != '\n' && std::isspace(c)) text.push_back(static_cast<char>(c));
  while (c == '\n') {  // blank lines before the failed read
    ++r.line;
    text.clear();
    while ((c = std::fgetc(f)) != EOF && c != '\n' && std::isspace(c)) text.push_back(static_cast<char>(c));
  }
  r.at_end = c == EOF;
  for (; c != EOF && c != '\n'; c = std::fgetc(f)) text.push_back(static_cast<char>(c));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return r;
}

// A flow-path record that does not hold four numbers: the run stops naming the
// line where the read failed (the record's first byte that is not white space)
// and what stands there.
[[noreturn]] void refuse_path_line(RunState& st, std::FILE* f, long record_at, long path) {
  const FailedLine l = failed_line(f, record_at);
  if (l.at_end) {
    stop_file(st, StopCode::kPathLineUnreadable,
              "%s line %ld: expected a flow path \"id x y z\", found the end of the file (%ld of %d flow paths "
              "read),exit\n",
              st.pld_path.c_str(), l.line, path - 1, st.npaths);
  }
  stop_file(st, StopCode::kPathLineUnreadable, "%s line %ld: expected a flow path \"id x y z\", found \"%s\",exit\n",
            st.pld_path.c_str(), l.line, l.text.c_str());
}

// A reference point that does not read as three numbers, noted in
// pld_ref_slip with the line it was read on and what stands there.
void note_reference_slip(RunState& st, long line) {
  // The line is looked up by its number in a stream of its own: this one
  // reads on from where it stands, and a text stream's positions do not
  // always lead back to a place.
  FailedLine l;
  l.line = line;
  std::string found = "text that is not three numbers";
  std::uint64_t size = 0;  // a pipe is not opened again: that would wait for a writer
  std::FILE* again = db_map::regular_file_size(st.pld_file, size) ? std::fopen(st.pld_path.c_str(), "rb") : nullptr;
  if (again != nullptr) {
    l = failed_line(again, -1, line);
    std::fclose(again);
    found = l.at_end ? "the end of the file" : "\"" + l.text + "\"";
  }
  st.pld_ref_slip =
      st.pld_path + " line " + std::to_string(l.line) + ": expected a reference point \"X Y Z\", found " + found;
}

// The line numbers (from 1) of the first bytes at or after `from[0]` and
// `from[1]` that are not white space; 0 when the file cannot be read back.
// Read as bytes: a text stream's positions count the bytes of its line ends.
void lines_of_text_at(const std::string& path, const std::int64_t from[2], long line_of[2]) {
  line_of[0] = line_of[1] = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  long line = 1;
  std::int64_t pos = 0;
  for (int c = 0; (line_of[0] == 0 || line_of[1] == 0) && (c = std::fgetc(f)) != EOF; ++pos) {
    for (int k = 0; k < 2; ++k) {
      if (line_of[k] == 0 && pos >= from[k] && !std::isspace(c)) line_of[k] = line;
    }
    if (c == '\n') ++line;
  }
  std::fclose(f);
}

// A count that lets in fewer paths than the file lists drops the rest
// without a word: note where the next line reads as a whole path line (other
// text may well follow the list, so nothing else counts).
// Positions through the platform layer: msvcrt's ftell is off on a text
// stream of plain LF line ends.
void look_beyond_count(RunState& st, std::FILE* f, std::int64_t count_at) {
  st.count_line = st.beyond_count_line = 0;
  if (std::feof(f)) return;  // nothing follows the records
  const std::int64_t after_paths = db_map::tell(f);
  if (count_at < 0 || after_paths < 0) return;
  peek_beyond_count(st, f, count_at);
  // The stream stays where the path records left it.
  db_map::seek(f, after_paths, SEEK_SET);
}

void peek_beyond_count(RunState& st, std::FILE* f, std::int64_t count_at) {
  int c = 0;
  while ((c = std::fgetc(f)) != EOF && std::isspace(c)) {
  }
  if (c == EOF) return;
  const std::int64_t at = db_map::tell(f) - 1;
  std::string line;
  for (; c != EOF && c != '\n' && line.size() <= 1024; c = std::fgetc(f)) line.push_back(static_cast<char>(c));
  if (at < 0 || !is_whole_path_line(line)) return;
  const std::int64_t from[2] = {count_at, at};
  long line_of[2];
  lines_of_text_at(st.pld_path, from, line_of);
  if (line_of[0] == 0 || line_of[1] == 0) return;
  st.count_line = line_of[0];
  st.beyond_count_line = line_of[1];
}

}  // namespace

void read_project_stream(RunState& st) {
  std::FILE* f = st.pld_file;
  FileSource in(f);
  RunPaths paths(st);
  project_file::Fields fields;
  fields.ref[0] = st.pld_ref.x;
  fields.ref[1] = st.pld_ref.y;
  fields.ref[2] = st.pld_ref.z;
  const End end = project_file::read(in, fields, paths);
  st.db_path = fields.db_name;
  if (end == End::NotAProject) {
    stop_file(st, StopCode::kNotAProject,
              "The file %s is not a project file: no \"!\" ends a database name of at most "
              "1023 characters,exit\n",
              st.pld_path.c_str());
  }
  paths.take_header(fields);
  switch (end) {
    case End::NoPaths:
      paths.begin(fields);  // the range report for "x"
      break;
    case End::TooManyPaths:
      stop_file(st, StopCode::kProjectTruncated,
                "The project file %s announces %d flow paths, more than its remaining %lld bytes can "
                "hold; it is damaged or truncated,exit\n",
                st.pld_path.c_str(), st.npaths, fields.bytes_left);
    case End::PathUnreadable: refuse_path_line(st, f, static_cast<long>(fields.failed_at), fields.paths_read + 1);
    default: break;
  }
  look_beyond_count(st, f, fields.count_at);
}
