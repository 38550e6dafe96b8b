#pragma once

#include <gio/gio.h>

namespace quorbit::shell::gtk {

// A terminal sends Ctrl-C (SIGINT) and its hang-up (SIGHUP) to the whole foreground job: to this
// program and to every process it started, WebKit's network and web processes among them, which
// die of it, so that the pages are gone before anyone could ask them. Both signals are therefore
// blocked from the start, before any thread or child exists (threads and children inherit the
// mask, and WebKit's children keep it across their exec), and this program alone reads them.
// SIGTERM is held the same way, since it too comes to the whole job (`kill %1`, GNU timeout); it
// is heard even when the program was started with it ignored, as its own request to quit.
// A signal the program was started with ignored (nohup, a background job of a script) is blocked
// too, for its children's sake, and otherwise stays ignored; one it was started with blocked is
// left to whoever blocked it. Call first in main.
void hold_terminal_signals();

// From now on each terminal signal calls `on_signal(data)` on the main thread.
void read_terminal_signals(GSourceFunc on_signal, gpointer data);

// The programs started for the user (a browser, a file's application) must not inherit the
// blocked signals, nor pass them on to theirs: each launch through `context` gives the program
// the signals as this one was started with.
void release_terminal_signals_at_launch(GAppLaunchContext* context);

// While the program learns whether another copy runs (which may wait on that copy for a long
// time), and in a copy that only hands its launch to the running one, there are no pages to ask:
// the signals act as on any program, by the dispositions it was started with, and one that came
// meanwhile acts now. The copy that runs on holds them again.
void give_back_terminal_signals();
void hold_terminal_signals_again();

// Before this program is started again in this process: the signals as it was started with. One
// that arrived meanwhile belongs to the end already under way, which it does not change.
void release_terminal_signals_for_exec();

}  // namespace quorbit::shell::gtk
