#include "cdb_reader.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "db_input.h"
#include "float_keys.h"
#include "vexa_records.h"

namespace {

// One integer as "%d" reads it: white space skipped, an optional sign, the
// digits. 1 with the value, 0 when no number stands there, EOF at the end of
// the input. Values beyond the int range saturate.
int read_integer(std::FILE* in, int& value) {
  int c;
  do {
    c = std::fgetc(in);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) return EOF;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::fgetc(in);
    if (c == EOF) return EOF;
  }
  if (!std::isdigit(c)) {
    std::ungetc(c, in);
    return 0;
  }
  long long v = 0;
  while (c != EOF && std::isdigit(c)) {
    if (v <= INT_MAX) v = v * 10 + (c - '0');
    c = std::fgetc(in);
  }
  if (c != EOF) std::ungetc(c, in);
  if (negative) v = -v;
  value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
  return 1;
}

// The transient keys: the number of output times time_step, 2 time_step, ...
// (double sums) up to time_end; beyond a million the count only sizes tables
// that grow anyway, so it stops there.
std::int64_t count_times(RunState& st) {
  if (!(st.time_end >= st.time_step)) return 0;
  // The record loop runs a float time from 0 by the float interval: it must
  // pass the last time, and so must the double count (which fails later).
  float step = float_keys::nearest(st.time_step);
  float end = float_keys::nearest(st.time_end);
  if (!(st.time_step > 0.0)) step = 0.0f;  // refused just below, in the float count's words
  vexa::count_float_keys(st, 0.0f, end, step, true);
  return count_output_times(st.time_step, st.time_end, std::int64_t{1} << 20);
}

// The species asked for, or the one set beforehand without the prompt.
int choose_species(RunState& st) {
  std::fprintf(st.out, "\nThe number of species locations is: %d\n", st.nspecies);
  if (st.species == 0) std::fprintf(st.out, "\nChoose index of species to generate WPPC file (1~%d):", st.nspecies);
  std::fflush(st.out);
  if (st.nspecies < 1) {
    stop_file(st, StopCode::kNoSpecies, "\nThe database %s holds %d species: there is no species to choose,exit\n",
              st.db_path.c_str(), st.nspecies);
  }
  const int highest = st.nspecies < st.species_highest ? st.nspecies : st.species_highest;
  if (st.species != 0) {
    if (st.species >= 1 && st.species <= highest) return st.species;
    stop_quiet(st, StopCode::kSpeciesBeyond,
               "\nThe species %d cannot be chosen: the database %s holds %d species, of which 1 to %d can be "
               "chosen,exit\n",
               st.species, st.db_path.c_str(), st.nspecies, highest);
  }
  for (;;) {
    int index = 0;
    int got = read_integer(st.in, index);
    if (got == EOF)
      stop_quiet(st, StopCode::kInputEnded, "\nStandard input has ended before a species was chosen,exit\n");
    if (got == 0) {
      stop_quiet(st, StopCode::kAnswerRefused, "\nThe species index must be a whole number from 1 to %d,exit\n",
                 highest);
    }
    if (index >= 1 && index <= highest) return index;
  }
}

}  // namespace

std::int64_t count_output_times(double step, double end, std::int64_t most) {
  if (!(end >= step) || !(step > 0.0)) return 0;
  std::int64_t n = 0;
  double t = step;
  do {
    ++n;
    t += step;
  } while (t <= end && n <= most);
  return n;
}

void read_cdb(RunState& st, std::int32_t max_records) {
  std::fprintf(st.out, "\nReading CDB file: %s\n", st.db_path.c_str());
  DbInput in(st.db_file, st.map_threshold);
  vexa::read_reference_point(st, in, "\n");

  unsigned char kind[4];
  vexa::read_header(st, in, kind, sizeof kind);
  st.db_kind = DbInput::decode<std::int32_t>(kind);
  if (st.library_output == 0) return;
  if (st.db_kind != 0 && st.db_kind != 1) {
    stop_file(st, StopCode::kDatabaseKindUnknown,
              "The database %s is of kind %d; only kind 1 (steady) and kind 0 (transient) can be read,exit\n",
              st.db_path.c_str(), st.db_kind);
  }

  vexa::RecordKind records;
  if (st.db_kind == 1) {
    // Six words, the first and last angle, the step, the species count.
    unsigned char h[40];
    vexa::read_header(st, in, h, sizeof h);
    in.get_byte();  // header marker
    st.angle_start = DbInput::decode<float>(h + 24);
    st.angle_end = DbInput::decode<float>(h + 28);
    st.angle_step = DbInput::decode<float>(h + 32);
    st.nspecies = DbInput::decode<std::int32_t>(h + 36);
    std::int64_t nsteps = vexa::count_float_keys(st, st.angle_start, st.angle_end, st.angle_step, false);
    vexa::create_tables(st, in, nsteps);
    records.announced = nsteps;
    st.angle_cur = st.angle_start;
  } else {
    // Six words, three angle words, the species count, the first time (not
    // used), the output interval and the last time.
    unsigned char h[64];
    vexa::read_header(st, in, h, sizeof h);
    in.get_byte();  // header marker
    st.nspecies = DbInput::decode<std::int32_t>(h + 36);
    st.time_step = DbInput::decode<double>(h + 48);
    st.time_end = DbInput::decode<double>(h + 56);
    std::int64_t nsteps = count_times(st);
    vexa::create_tables(st, in, nsteps);
    records.announced = nsteps;
    st.angle_start = float_keys::nearest(st.time_step);
    st.angle_step = st.angle_start;
    st.angle_end = float_keys::nearest(st.time_end);
    st.angle_cur = 0.0f;
    records.time_key = true;
  }

  records.values_per_cell = st.nspecies;
  records.chosen = choose_species(st);
  vexa::read_records(st, in, records, max_records);
}
