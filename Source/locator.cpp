#include "locator.h"

void locate_and_sample(RunState& st, char) {
  stop_quiet(st, "locate_and_sample: not built yet,exit\n");
}
