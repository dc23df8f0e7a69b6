// Everything the translator's tests share: files, runs of built programs and
// whole runs in-process. Tests that need no translator code include
// test_files.h alone.
#pragma once

#include "in_process.h"
#include "test_files.h"
