/*
 * Writes a run's pressure at every flow path as WPC text, in a file named after the database path.
 * The coordinates are shifted first, then one buffered writer emits the header, the path table and
 * two pressure rows. That writer must finish before its stream is closed, and a failure of either
 * step stops the run with an error.
 */
#include "wpc_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "path_names.h"
#include "text_out.h"

namespace {

// Closes a stream of the run and forgets it; the errno of a failed last write, or 0.
int close_stream(std::FILE*& f) {
  if (f == nullptr) return 0;
  // Cleared so that an older errno is not taken for this close's; a failure that sets none counts
  // as EIO, never as 0.
  errno = 0;
  int error = std::fclose(f) == 0 ? 0 : (errno != 0 ? errno : EIO);
  f = nullptr;
  return error;
}

}  // namespace

void write_wpc(RunState& st) {
  if (st.library_output != 0) return;

  split_name(st, st.db_path, st.wpc_drive, st.wpc_dir, st.wpc_name);
  st.wpc_path = merge_name(st, st.wpc_drive, st.wpc_dir, st.wpc_name, ".WPC");
  st.wpc_file = std::fopen(st.wpc_path.c_str(), "w");
  if (st.wpc_file == nullptr) {
    stop_file(st, StopCode::kWpcNotCreated, "The WPC file %s cannot be created,exit\n", st.wpc_path.c_str());
  }
  std::fprintf(st.out, "Creating WPC file: %s\n", st.wpc_path.c_str());

  // Back to the project file's own coordinates.
  for (long i = 1; i <= st.npaths; ++i) {
    // Shifted in place: the coordinates in st stay shifted, and a second call would shift them
    // again.
    st.x[i] -= st.cfd_ref.x;
    st.y[i] -= st.cfd_ref.y;
    st.z[i] -= st.cfd_ref.z;
  }

  TextOut out(st, st.wpc_file, "wpc buffer", std::size_t{1} << 16);
  out.puts("WPCfile Zonaire 2.1\nWPC description\n");
  out.print("%ld !Flowpaths\n", static_cast<long>(st.npaths));
  out.print("%d !Contaminants\n", 0);
  out.print("%d !Use pressures flag\n", 1);
  out.print("%d !Time step\n", 0);
  out.puts("01/01 !Start date\n");
  out.puts("01/01 !End date\n");
  for (long i = 1; i <= st.npaths; ++i) {
    out.print("%ld  %f %f %f %d\n", i, st.x[i], st.y[i], st.z[i], 0);
  }
  out.print("01/01 00:00:00 %f %lf\n", st.rec_d1, st.rec_d2);
  // With rec_d1 at 101325, a wp of 2.5 prints as 101327.500000; the 24:00 row repeats these
  // values.
  for (long i = 1; i <= st.npaths; ++i) out.print("%f ", st.wp[i] + st.rec_d1);
  out.print("\n01/01 24:00:00 %f %lf\n", st.rec_d1, st.rec_d2);
  for (long i = 1; i <= st.npaths; ++i) out.print("%f ", st.wp[i] + st.rec_d1);

  const bool written = out.finish();
  // Closing flushes what the stream still holds, so a full disk may show only here.
  int error = close_stream(st.wpc_file);
  if (!written) error = out.error();  // the first failure tells why
  close_stream(st.pld_file);
  close_stream(st.db_file);
  if (error != 0) {
    stop_file(st, StopCode::kWpcWriteFailed, "Could not write the WPC file %s (%s),exit\n", st.wpc_path.c_str(),
              std::strerror(error));
  }
  std::fputs("WPC file has been created\n\nPress enter to exit\n", st.out);
  pause_for_enter(st);
}
