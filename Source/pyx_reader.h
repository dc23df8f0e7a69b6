#pragma once

#include "run_state.h"

void read_pyx_cdb(RunState& st);

// The samples of path m, however they are kept (the reader's rows, or lists
// built by other means): how many there are, and sample n (from 0).
std::int64_t pyx_samples(const RunState& st, long m);
double pyx_sample(const RunState& st, long m, std::int64_t n);

// Bytes of each chunk of sample rows (8 MiB); tests lower it so that lists
// cross chunks.
void set_pyx_row_chunk_bytes(std::int64_t bytes);

// Compares a record's leading length with the size expected; a mismatch stops the run.
void check_record_length(RunState& st, std::int64_t got, std::int64_t expected);
