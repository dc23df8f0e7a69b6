#include "wdb_reader.h"

#include <cstdio>

#include "db_input.h"
#include "vexa_records.h"

void read_wdb(RunState& st, std::int32_t max_records) {
  std::fprintf(st.out, "Reading WDB file: %s\n", st.db_path.c_str());
  if (st.library_output == 0) return;
  DbInput in(st.db_file, st.map_threshold);
  vexa::read_reference_point(st, in, "");

  // Six words, the first and last angle, the step; the header marker after
  // them is not needed.
  unsigned char h[36];
  vexa::read_header(st, in, h, sizeof h);
  in.get_byte();
  st.angle_start = DbInput::decode<float>(h + 24);
  st.angle_end = DbInput::decode<float>(h + 28);
  st.angle_step = DbInput::decode<float>(h + 32);

  std::int64_t nsteps = vexa::count_float_keys(st, st.angle_start, st.angle_end, st.angle_step, false);
  vexa::create_tables(st, in, nsteps);
  st.angle_cur = st.angle_start;
  vexa::RecordKind records;
  records.announced = nsteps;
  vexa::read_records(st, in, records, max_records);
}
