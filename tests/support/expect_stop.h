// Calling a step that ends the run: the stop it throws, checked in one place.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <source_location>

#include "run_state.h"

// f's stop, or nothing when f returned; nothing is judged.
inline std::optional<RunStop> stop_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunStop& stop) {
    return stop;
  }
  return std::nullopt;
}

// f must stop the run with exit status `status`; its stop, or nothing (and a
// failure at the caller's line) when it returned.
inline std::optional<RunStop> expect_stop(const std::function<void()>& f, int status = 1,
                                          std::source_location at = std::source_location::current()) {
  std::optional<RunStop> stop = stop_of(f);
  if (!stop) {
    ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line())) << "expected a stop, but the call returned";
  } else if (stop->status != status) {
    ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line()))
        << "the stop's exit status is " << stop->status << ", not " << status;
  }
  return stop;
}
