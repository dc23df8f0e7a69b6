/*
 * Keeps what differs between the database formats in one constant table, a row for each with its
 * reader, writer, extensions, frame and key unit. A row is found either from the source and link
 * digits in the RunState or from a file's extension and first bytes. The small queries at the end
 * go by the digits and fall back on the wind row where none fits, so they also answer for a run
 * that reads no database. The pointers handed out point into the static table and stay good for
 * the whole run.
 */
#include "db_kinds.h"

#include <cctype>
#include <cstdio>

#include "cdb_reader.h"
#include "lib_writer.h"
#include "pyx_reader.h"
#include "pyx_samples.h"
#include "pyx_writer.h"
#include "wdb_reader.h"

namespace db_kinds {

namespace {

// A PYX stream opens with its record 1 framed by two lengths of 24.
bool pyx_signature(const Head& h) { return h.n >= 32 && h.int32_at(0) == 24 && h.int32_at(28) == 24; }

// A Vexa contaminant database: its reference point, its kind and nine words,
// then the species count.
std::int32_t vexa_species(const Head& h) { return h.n >= 68 ? h.int32_at(64) : -1; }

// The PYX road keeps its samples in lists; only a contaminant link has a
// reader (a wind link reads nothing, and its writer then stops on the empty
// time range).
void read_pyx(RunState& st, std::int32_t max_records) {
  PyxSamples::open(st);
  if (st.link_kind == '2') read_pyx_cdb(st, max_records);
}

const char* wdb_name(const RunState&) { return "vexa-wind"; }
const char* vexa_cdb_name(const RunState& st) {
  return st.db_kind == 1 ? "vexa-contaminant-steady" : "vexa-contaminant-transient";
}
const char* pyx_name(const RunState& st) { return st.link_kind == '2' ? "pyx-contaminant" : "pyx-wind"; }

Keys angles(const RunState&) { return Keys::Angles; }
// start_run sets db_kind to 0, so a contaminant database counts as transient, keyed by output
// times, until db_kind is changed.
Keys vexa_cdb_keys(const RunState& st) { return st.db_kind == 0 ? Keys::OutputTimes : Keys::Angles; }
Keys pyx_keys(const RunState&) { return Keys::TimeGroups; }

const char kVexaMissing[] = "Couldn't find the ruv file specified in pld file,exit\n";

// Rows with the same extension are tried in this order: signatures first.
const Row kRows[] = {
    {Kind::Wdb, "wdb", '1', '1', ".wdb", ".lb2", nullptr, nullptr, nullptr, read_wdb, write_vexa_library,
     Frame::Database, 1, false, wdb_name, angles, kVexaMissing, false},
    {Kind::Pyx, "pyx", '3', '2', ".cdb", ".cfdlb2", ".sta", pyx_signature, nullptr, read_pyx, write_pyx_library,
     Frame::Project, 0, true, pyx_name, pyx_keys, "Can not create wdb/cdb file from wpc_pyx(),exit\n", false},
    {Kind::VexaCdb, "cdb", '1', '2', ".cdb", ".cfdlb2", nullptr, nullptr, vexa_species, read_cdb, write_vexa_library,
     Frame::Database, 1, false, vexa_cdb_name, vexa_cdb_keys, kVexaMissing, true},
};

// Compares without regard to case, so ".WDB" equals ".wdb"; the loop ends with the shorter text,
// and the last test requires both to end there. The casts keep bytes above 127 from reaching
// tolower as negative values, which it does not allow.
bool same_text(const std::string& a, const char* b) {
  std::size_t k = 0;
  for (; k < a.size() && b[k] != '\0'; ++k) {
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) {
      return false;
    }
  }
  return k == a.size() && b[k] == '\0';
}

std::string extension_of(const std::string& path) {
  std::size_t base = path.find_last_of("/\\");
  base = base == std::string::npos ? 0 : base + 1;
  const std::size_t dot = path.find_last_of('.');
  // The dot must lie in the last part of the path: in "run.1/tower" it belongs to the folder, so
  // the extension is empty.
  if (dot == std::string::npos || dot < base) return {};
  return path.substr(dot);
}

}  // namespace

std::int32_t Head::int32_at(std::size_t at) const {
  // Least significant byte first whatever the host's order: bytes 24, 0, 0, 0 give 24. There is no
  // bounds check here, so callers compare n first, as pyx_signature and vexa_species do.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
                                   static_cast<std::uint32_t>(b[at + 2]) << 16 |
                                   static_cast<std::uint32_t>(b[at + 3]) << 24);
}

const Row& row(Kind kind) {
  for (const Row& r : kRows) {
    if (r.kind == kind) return r;
  }
  return kRows[0];
}

const Row* of_run(const RunState& st) {
  const Row* only = nullptr;
  int of_source = 0;
  for (const Row& r : kRows) {
    if (r.source != st.source_kind) continue;
    // A full match wins at once. Source '3' with link '1' has none, but PYX has a single row, so
    // that one serves; source '1' has two, so an unknown link gives null, as source '2' does with
    // no row.
    if (r.link == st.link_kind) return &r;
    only = &r;
    ++of_source;
  }
  return of_source == 1 ? only : nullptr;
}

Head read_head(const std::string& path) {
  Head h;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return h;
  h.n = std::fread(h.b, 1, sizeof h.b, f);
  std::fclose(f);
  return h;
}

const Row* of_bytes(const char* ext, const std::string& path, Head* head) {
  const Head h = read_head(path);
  if (head != nullptr) *head = h;
  const Row* plain = nullptr;
  for (const Row& r : kRows) {
    if (!same_text(ext, r.db_ext)) continue;
    // A row without a signature is only the fallback: a .cdb file that passes pyx_signature is
    // Pyx, any other is VexaCdb.
    if (r.sniff == nullptr) {
      if (plain == nullptr) plain = &r;
    } else if (r.sniff(h)) {
      return &r;
    }
  }
  return plain;
}

const Row* of_file(const std::string& path) {
  const std::string ext = extension_of(path);
  return ext.empty() ? nullptr : of_bytes(ext.c_str(), path);
}

const Row* named(const std::string& name) {
  for (const Row& r : kRows) {
    if (name == r.name) return &r;
  }
  return nullptr;
}

long low_shift(const RunState& st) {
  const Row* r = of_run(st);
  return r != nullptr ? r->low_shift : row(Kind::Wdb).low_shift;
}

bool block_coords(const RunState& st) {
  const Row* r = of_run(st);
  return r != nullptr ? r->block_coords : row(Kind::Wdb).block_coords;
}

Frame frame(const RunState& st) {
  const Row* r = of_run(st);
  return r != nullptr ? r->frame : row(Kind::Wdb).frame;
}

const char* key_unit(Keys keys) { return keys == Keys::Angles ? "degree" : "s"; }

}  // namespace db_kinds

Point3 project_frame_origin(const RunState& st) {
  return db_kinds::frame(st) == db_kinds::Frame::Project ? st.pld_ref : st.cfd_ref;
}
