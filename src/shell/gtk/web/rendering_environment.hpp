#pragma once

#include <gio/gio.h>

#include "shell/gtk/support/gobject_ptr.hpp"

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

// WebKit watches for the system running short of memory by reading /proc from a thread of this
// process every 1 to 5 s (cgroup v2, Debian's default, gives it nothing to wait on), and each web
// process measures itself through /proc/self/smaps every 30 s. For a program that stays in the
// tray for days that is polling nobody asked for: with the window put away the polling thread
// alone took a quarter of this process's processor time (bench/README.md). Without it WebKit frees
// no caches of its own when memory runs short; the kernel still reclaims. Same rules as above:
// the user's own value stays, and other programs never see ours.
void turn_off_memory_polling();

// Takes the variables turn_off_unused_gl and turn_off_memory_polling set out of this process's
// environment again: for a restart, whose new copy must find the user's environment to tell the
// user's values from ours.
void restore_user_environment();

// A launch context for the desktop's programs (a browser, a file's default application): they
// get the user's environment, without the variables set here, and the signals as this program
// was started with.
GObjectPtr<GAppLaunchContext> launch_context_for_other_programs();

}  // namespace quorbit::shell::gtk
