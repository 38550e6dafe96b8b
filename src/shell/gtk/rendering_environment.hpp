#pragma once

#include <gio/gio.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace quorbit::shell::gtk {

// Every web view draws without GPU compositing (web_context.cpp), and nothing else here draws with
// GL, yet two parts of the stack would start the GL driver (Mesa and LLVM under software GL) in
// this process and the ones it starts:
// - WebKit's DMA-BUF renderer, which carries composited frames from a web process to this one and
//   so has nothing to carry here, starts EGL as soon as the web context is made: about 7 MB
//   (bench/README.md);
// - GTK on X11 asks GL for its visuals when it opens a display that no GTK program has opened
//   since the X server started (the first program of a session, an autostart at login): about
//   130 ms of processor time in each process that opens the display.
// Both are switched off with the libraries' own environment variables, for this process and
// WebKit's processes; a value the user set stays. Call before GTK or WebKit starts.
void turn_off_unused_gl();

// Takes the variables turn_off_unused_gl set out of this process's environment again: for a
// restart, whose new copy must find the user's environment to tell the user's values from ours.
void restore_user_environment();

// A launch context for the desktop's programs (a browser, a file's default application): they
// get the user's environment, without the variables turn_off_unused_gl set.
GObjectPtr<GAppLaunchContext> launch_context_for_other_programs();

}  // namespace quorbit::shell::gtk
