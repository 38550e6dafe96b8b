#pragma once

#include <string>
#include <string_view>

namespace quorbit {

// Diagnostic lines are part of the program's interface: each is "[Quorbit Desktop] " + text + "\n",
// written with one system call so lines from different threads never interleave, and unbuffered
// so a reader of the stream sees each line as soon as it happens.

// A progress line or a normal outcome, on standard output.
void log_line(std::string_view text);

// A failure, on standard error.
void log_error(std::string_view text);

// A value from outside (a page, a server) made safe for one diagnostic line: line breaks, tabs,
// other C0 and C1 controls, DEL and bytes that are not UTF-8 become visible escapes (\n, \r, \t,
// \xNN, \u{NN}), so a value cannot end the line early, forge another one or drive a terminal.
std::string printable(std::string_view value);

// Writes the message alone (no prefix) and a newline to standard error, then ends the process at
// once with a failure status, without unwinding or running exit handlers.
[[noreturn]] void fatal(std::string_view message);

}  // namespace quorbit
