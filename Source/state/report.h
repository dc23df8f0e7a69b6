// Reporter of conditions found by the support code.
#pragma once

#include <initializer_list>

#include "run_state.h"

enum Severity { kNote = 0, kWarning = 1, kError = 2, kFatal = 3 };

// Joins the pieces (up to the first empty one) into one message line, writes
// it by msg_mode and ends the run on FATAL. A negative severity is a query:
// -1 returns error_count, -2 or lower resets it.
int report_msg(RunState& st, int severity, const char* source, int location, std::initializer_list<const char*> pieces);

void console_log_msg(RunState& st, const char* severity_name, const char* message, const char* where);
void log_msg(RunState& st, const char* severity_name, const char* message, const char* where);
