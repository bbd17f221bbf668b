#pragma once
// The endings of flarebox that come from outside the game: signals, and
// errors of the connection to the display. Each lets the program write out
// the session it holds before it ends.

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>

namespace endings {

// Makes a write to a pipe whose reader left, or one beyond the file-size
// limit, fail with EPIPE or EFBIG instead of ending the program.
void ignore_write_signals();

// Makes SIGINT, SIGTERM and SIGHUP set stop_signal() instead of ending the
// program; a second one ends it at once. A signal that the program was
// started with ignored (nohup, a background job) stays ignored.
void catch_stop_signals();

// The signal that asked the game to stop, 0 before one came.
const std::atomic<int>& stop_signal() noexcept;

// Ends the program by the signal that asked it to stop, as that signal
// would have without catch_stop_signals; returns when none came.
void end_by_stop_signal();

// Makes an X error or a lost connection to the X display (the window
// destroyed, the connection killed, the server gone) call `report` with
// what happened, and then end the program with the status it returns.
// Without this, the X library ends the program with status 1 and nothing
// else runs.
//
// A connection lost once a stop signal came (a Ctrl-C that reached the X
// server too, which ended on it) is no error: `finish` is called instead,
// to write out what the program holds, and the program ends by that signal
// when it returns 0, with the status it returns otherwise. A stop signal
// that comes within stop_signal_grace of the loss counts too: the signal
// to a process group reaches the program at the same moment as the server,
// but the thread that runs its handler may run only after the loss is seen.
void on_display_error(std::function<int(std::string_view what)> report, std::function<int()> finish);

inline constexpr std::chrono::milliseconds stop_signal_grace{250};

}  // namespace endings
