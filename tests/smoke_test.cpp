/*
 * Starts the built binary in an empty folder, so the named project cannot exist.
 */
#include <gtest/gtest.h>

#include "harness.h"

TEST(Driver, MissingProjectFileStopsWithStatusOne) {
  TempDir dir;
  RunResult r = run_binary(dir.path(), {"nothing.pld"}, "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "No PLD file has been found in the directory specified,exit\n");
}
