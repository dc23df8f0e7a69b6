/*
 * Builds the run report as one JSON text, appended section by section from the run state and the
 * ReportInput. How far the run got decides between values and null, so a run that stopped early
 * still yields a whole document with the same top-level keys. path_unlocated is the one test
 * behind both the count of unlocated paths and the entries of the paths section, so both judge a
 * path alike. run_warnings picks the warnings that the state can support, and the report prints
 * those it is handed in ReportInput.
 */
#include "run_report.h"

// GCC 12 warns falsely about overlapping copies in string concatenation (its bug 105651).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cmath>
#include <cstdio>
#include <limits>

#include "block_faces.h"
#include "db_kinds.h"
#include "locate_diag.h"
#include "locator.h"
#include "path_names.h"

namespace {

// JSON text of bytes taken as UTF-8; a byte that starts no valid sequence becomes U+FFFD.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      char esc[8];
      // JSON allows no raw control characters inside a string. The escape takes six characters and
      // a closing zero, which fit in the 8 bytes.
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // The lead byte gives the length: C2 to DF two, E0 to EF three, F0 to F4 four. 80 to C1 can
      // start no sequence and give 0. F5 and above fall into the three-byte case here, so the next
      // line sets them back to 0.
      std::size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
      if (c >= 0xF5) len = 0;
      // The length is checked before any following byte is read, so a sequence cut off by the end
      // of the string is replaced and not read past.
      bool ok = len != 0 && i + len <= n;
      for (std::size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
      if (ok && len == 3) {
        const unsigned char d = p[i + 1];
        // After E0, a byte below A0 would be an overlong form; after ED, a byte from A0 up would
        // encode a UTF-16 surrogate. Neither is valid UTF-8.
        ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
      }
      if (ok && len == 4) {
        const unsigned char d = p[i + 1];
        // After F0, a byte below 90 would be overlong; after F4, one from 90 up would lie beyond
        // U+10FFFF.
        ok = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
      }
      if (ok) {
        out.append(s, i, len);
        i += len;
      } else {
        out += "\xEF\xBF\xBD";
        // Only one byte is passed over, so a good character after a broken sequence survives: E2
        // 82 41 gives two replacement characters and then A.
        ++i;
      }
    }
  }
  return out + "\"";
}

std::string number(double v) {
  // JSON has no NaN or infinity. Finite values get 17 significant digits, enough to read back the
  // same double, so 0.1 appears as 0.10000000000000001.
  if (!std::isfinite(v)) return "null";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string point(const Point3& p) { return "[" + number(p.x) + ", " + number(p.y) + ", " + number(p.z) + "]"; }

std::string range(long lo, long hi) { return "[" + std::to_string(lo) + ", " + std::to_string(hi) + "]"; }

const char* stop_kind(StopKind k) {
  switch (k) {
    case StopKind::kFile: return "file";
    case StopKind::kQuiet: return "quiet";
    case StopKind::kFatal: return "fatal";
    default: return "end";
  }
}

// Paths count from 1 but unmatched from 0. A nonzero mark there settles it; where the mark is 0 or
// the vector is too short, block 0 in the stored location means unlocated.
bool path_unlocated(const RunState& st, long i) {
  const auto k = static_cast<std::size_t>(i - 1);
  if (k < st.unmatched.size() && st.unmatched[k] != 0) return true;
  return path_location(st, i).block == 0;
}

}  // namespace

std::int32_t paths_unlocated(const RunState& st) {
  std::int32_t n = 0;
  for (long i = 1; i <= st.npaths; ++i) n += path_unlocated(st, i) ? 1 : 0;
  return n;
}

std::vector<PlausibilityWarning> run_warnings(const RunState& st, const ReportInput& in) {
  // The full check needs a database of known kind, at least one record's grid and known locations.
  // Its result already begins with the project file's own warnings, so the fallback below is an
  // alternative and not an addition.
  if (in.database_read && db_kinds::of_run(st) != nullptr && st.records_read > 0 && locations_known(st)) {
    return plausibility_warnings(st);
  }
  return in.project_read ? project_file_warnings(st) : std::vector<PlausibilityWarning>{};
}

namespace {

// "project": the file, its reference point, tolerance and path count.
void put_project(std::string& j, const RunState& st, const ReportInput& in) {
  if (in.project_read) {
    j += "  \"project\": {\"file\": " + quoted(st.pld_path) + ", \"reference_point\": " + point(st.pld_ref) +
         ", \"tolerance\": " + number(st.tolerance) + ", \"path_count\": " + std::to_string(st.npaths) + "},\n";
  } else {
    j += "  \"project\": null,\n";
  }
}

// "database": its file, kind, frame, keys, records, grid and species.
void put_database(std::string& j, const RunState& st, const ReportInput& in) {
  // The kind is looked up only once the database has been read; a null kind makes the whole
  // section null.
  const db_kinds::Row* kind = in.database_read ? db_kinds::of_run(st) : nullptr;
  const bool db = kind != nullptr;
  if (db) {
    j += "  \"database\": {\"file\": " + quoted(st.db_path) + ", \"kind\": " + quoted(kind->report_name(st)) +
         ", \"reference_point\": " + point(st.cfd_ref);
    const db_kinds::Keys keys = kind->keys(st);
    const std::string unit = quoted(db_kinds::key_unit(keys));
    if (keys == db_kinds::Keys::TimeGroups) {
      // The first time is the library's: the header's start time may lie before any group.
      const std::string first = st.time_list != nullptr ? number(st.time_list->value) : std::string("null");
      j += ", \"keys\": {\"unit\": " + unit + ", \"first\": " + first + ", \"last\": " + number(st.time_end) + "}";
    } else if (keys == db_kinds::Keys::OutputTimes) {
      // With output times the first key is one step after zero, so the step is printed twice: a
      // step of 60 and an end of 600 give first 60, last 600, step 60.
      j += ", \"keys\": {\"unit\": " + unit + ", \"first\": " + number(st.time_step) +
           ", \"last\": " + number(st.time_end) + ", \"step\": " + number(st.time_step) + "}";
    } else {
      j += ", \"keys\": {\"unit\": " + unit + ", \"first\": " + number(st.angle_start) +
           ", \"last\": " + number(st.angle_end) + ", \"step\": " + number(st.angle_step) + ", \"values\": [";
      for (std::size_t k = 0; k < st.record_angles.size(); ++k) {
        j += (k ? ", " : "") + number(static_cast<double>(st.record_angles[k]));
      }
      j += "]}";
    }
    j += ", \"record_count\": " + std::to_string(st.records_read);
    // The grid extents and the block count are reported only after a record has been read; until
    // then both are null.
    if (st.records_read > 0) {
      j += ", \"grid\": {\"i\": " + range(st.i_lo, st.i_hi) + ", \"j\": " + range(st.j_lo, st.j_hi) +
           ", \"k\": " + range(st.k_lo, st.k_hi) + "}, \"blocks\": " + std::to_string(st.nblocks);
    } else {
      j += ", \"grid\": null, \"blocks\": null";
    }
    j += ", \"species\": ";
    // A number appears only for a kind that chooses among species and only when it is above 0.
    j += kind->chooses_species && st.species > 0 ? std::to_string(st.species) : "null";
    j += "},\n";
  } else {
    j += "  \"database\": null,\n";
  }
}

// "outputs": the files written.
void put_outputs(std::string& j, const RunState& st, const ReportInput& in) {
  j += "  \"outputs\": [";
  for (std::size_t k = 0; k < in.outputs.size(); ++k) {
    const bool lib = in.outputs[k] == "library";
    // "library" takes the link path; any other output kind is given the statistics path.
    j += std::string(k ? ", " : "") + "{\"kind\": " + quoted(in.outputs[k]) +
         ", \"file\": " + quoted(lib ? st.link_path : in.statistics_path) + "}";
  }
  j += "],\n";
}

// "paths": where each opening lies, or why it lies on no surface.
void put_paths(std::string& j, const RunState& st, const ReportInput& in) {
  j += "  \"paths\": [";
  // The same conditions as in run_warnings. When they fail, each path gets null for "located",
  // which keeps "not determined" apart from false.
  const bool sampled =
      in.database_read && db_kinds::of_run(st) != nullptr && st.records_read > 0 && locations_known(st);
  for (long i = 1; in.project_read && i <= st.npaths; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    // The position kept in project_points is preferred, because the state's coordinates may have
    // been moved into the database's frame; they serve only for paths beyond the end of that
    // vector.
    const Point3 p = k < in.project_points.size() ? in.project_points[k] : Point3{st.x[i], st.y[i], st.z[i]};
    j += std::string(i > 1 ? ",\n    " : "\n    ") + "{\"number\": " + std::to_string(i) +
         ", \"id\": " + std::to_string(st.id[i]) + ", \"position\": " + point(p);
    if (!sampled) {
      j += ", \"located\": null}";
      continue;
    }
    if (!path_unlocated(st, i)) {
      const PathLocation loc = path_location(st, i);
      j += ", \"located\": true, \"block\": " + std::to_string(loc.block) +
           ", \"face\": " + quoted(faces::direction(loc.face)) + ", \"cell\": [" + std::to_string(loc.ix) + ", " +
           std::to_string(loc.iy) + ", " + std::to_string(loc.iz) + "]}";
      continue;
    }
    // The diagnosis cfdlink-inspect gives, so both name the same face, distance and hint.
    const OpeningDiagnosis off = diagnose_opening(st, st.id[i], st.x[i], st.y[i], st.z[i]);
    j += ", \"located\": false";
    // With no face to measure against, "nearest" is null, but the hint is still given.
    if (!off.diag.any_face) {
      j += ", \"nearest\": null, \"hint\": " + quoted(off.hint) + "}";
      continue;
    }
    const FaceGeometry& n = off.diag.nearest;
    j += ", \"nearest\": {\"block\": " + std::to_string(n.block) + ", \"face\": " + quoted(faces::direction(n.face)) +
         ", \"distance\": " + number(n.gap) + "}, \"hint\": " + quoted(off.hint) + "}";
  }
  // The closing bracket goes on a line of its own only when entries were written; otherwise the
  // list closes at once as an empty one.
  j += in.project_read && st.npaths > 0 ? "\n  ],\n" : "],\n";
}

// "warnings": the plausibility warnings, in order.
void put_warnings(std::string& j, const ReportInput& in) {
  j += "  \"warnings\": [";
  const std::vector<PlausibilityWarning>& ws = in.warnings;
  for (std::size_t k = 0; k < ws.size(); ++k) {
    j += std::string(k ? ",\n    " : "\n    ") + "{\"code\": " + quoted(ws[k].code) +
         ", \"text\": " + quoted(ws[k].text) + ", \"paths\": [";
    for (std::size_t m = 0; m < ws[k].paths.size(); ++m) j += (m ? ", " : "") + std::to_string(ws[k].paths[m]);
    j += "]}";
  }
  j += ws.empty() ? "],\n" : "\n  ],\n";
}

// "stop": how the run ended, or null.
void put_stop(std::string& j, const ReportInput& in) {
  if (in.stop) {
    // The strict case is recognised by its code, ahead of the kind, so such a stop is reported as
    // "strict" whatever its kind says.
    const char* how = in.stop->code == StopCode::kStrict ? "strict" : stop_kind(in.stop->kind);
    j += "  \"stop\": {\"kind\": " + quoted(how) + ", \"message\": " + quoted(in.stop->message) +
         ", \"code\": " + quoted(stop_code_name(in.stop->code)) + "},\n";
  } else if (!in.usage_error.empty()) {
    j += "  \"stop\": {\"kind\": \"usage\", \"message\": " + quoted(in.usage_error) +
         ", \"code\": " + quoted(stop_code_name(StopCode::kUsage)) + "},\n";
  } else {
    j += "  \"stop\": null,\n";
  }
}

}  // namespace

// Each section ends with its own comma and line end, and "exit_status" closes the object without a
// comma, so a further section has to go before it.
std::string report_json(const RunState& st, const ReportInput& in) {
  std::string j = "{\n";
  j += "  \"program\": \"cfdlink\",\n";
  j += "  \"version\": " + quoted(in.program_version) + ",\n";
  j += "  \"threads\": " + std::to_string(st.threads) + ",\n";
  put_project(j, st, in);
  put_database(j, st, in);
  put_outputs(j, st, in);
  put_paths(j, st, in);
  put_warnings(j, in);
  put_stop(j, in);
  j += "  \"exit_status\": " + std::to_string(in.exit_status) + "\n}\n";
  return j;
}
