#include "shell/gtk/desktop/terminal_signals.hpp"

#include <glib-unix.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace quorbit::shell::gtk {
namespace {

// SIGTERM comes to the whole job too (`kill %1` in a shell, GNU timeout, a service manager's stop).
constexpr std::array terminal_signals = {SIGINT, SIGHUP, SIGTERM};

// The program's own way to be asked to quit: heard even when it was started ignored.
bool heard_even_if_ignored(int number) {
  return number == SIGTERM;
}

struct Held {
  sigset_t signals;  // blocked here, not by whoever started the program
  sigset_t heard;    // of those, the ones it was not started with ignored
  std::array<struct sigaction, terminal_signals.size()> started_with{};  // their dispositions
  int fd = -1;
  GSourceFunc on_signal = nullptr;
  gpointer data = nullptr;
};

// Written on the main thread before any other thread exists; read after.
Held& held() {
  static Held state = [] {
    Held fresh;
    sigemptyset(&fresh.signals);
    sigemptyset(&fresh.heard);
    return fresh;
  }();
  return state;
}

// A thread that lets the signals through (a library's that clears its mask) may run before the
// program reads them: a signal it takes then would end the program at once by the default
// action, with WebKit's processes half started. It is noted here and heard once the
// program reads the signals.
std::array<volatile std::sig_atomic_t, terminal_signals.size()> arrived_early{};

std::size_t index_of(int number) {
  for (std::size_t index = 0; index < terminal_signals.size(); ++index) {
    if (terminal_signals[index] == number) {
      return index;
    }
  }
  return terminal_signals.size();
}

void note_early(int number) {
  for (std::size_t index = 0; index < terminal_signals.size(); ++index) {
    if (terminal_signals[index] == number) {
      arrived_early[index] = 1;
    }
  }
}

gboolean on_readable(gint fd, GIOCondition, gpointer) {
  signalfd_siginfo info{};
  while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (sigismember(&held().heard, static_cast<int>(info.ssi_signo)) == 1) {
      held().on_signal(held().data);
    }
  }
  return G_SOURCE_CONTINUE;
}

void block_on_this_thread() {
  pthread_sigmask(SIG_BLOCK, &held().signals, nullptr);
}

void unblock_on_this_thread() {
  pthread_sigmask(SIG_UNBLOCK, &held().signals, nullptr);
}

}  // namespace

void hold_terminal_signals() {
  sigset_t started_with;
  pthread_sigmask(SIG_SETMASK, nullptr, &started_with);
  for (const int number : terminal_signals) {
    if (sigismember(&started_with, number) == 1) {
      continue;  // whoever started it keeps it from the program and its children
    }
    sigaddset(&held().signals, number);
    // Ignored (nohup): still blocked, so that the program's children are spared it too.
    struct sigaction action {};
    sigaction(number, nullptr, &action);
    held().started_with.at(index_of(number)) = action;
    if (action.sa_handler != SIG_IGN || heard_even_if_ignored(number)) {
      sigaddset(&held().heard, number);
    }
  }
  hold_terminal_signals_again();
}

void hold_terminal_signals_again() {
  for (const int number : terminal_signals) {
    if (sigismember(&held().heard, number) == 1) {
      struct sigaction early {};
      early.sa_handler = note_early;
      sigemptyset(&early.sa_mask);
      sigaction(number, &early, nullptr);
    }
  }
  block_on_this_thread();
}

void read_terminal_signals(GSourceFunc on_signal, gpointer data) {
  held().on_signal = on_signal;
  held().data = data;
  held().fd = signalfd(-1, &held().signals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (held().fd >= 0) {
    g_unix_fd_add(held().fd, G_IO_IN, on_readable, nullptr);
  }
  // A thread that lets the signals through (for a launch, or a library's thread that clears its
  // mask) may take one itself: it is handled the same way. (After an exec a handler is the
  // default again.)
  for (const int number : terminal_signals) {
    if (sigismember(&held().heard, number) == 1) {
      g_unix_signal_add(number, on_signal, data);
    }
  }
  // Looked at once GLib's handlers are in place: any later one is GLib's to deliver.
  for (std::size_t index = 0; index < terminal_signals.size(); ++index) {
    if (arrived_early[index] != 0) {
      arrived_early[index] = 0;
      g_idle_add(
          [](gpointer) {
            held().on_signal(held().data);
            return G_SOURCE_REMOVE;
          },
          nullptr);
    }
  }
}

void release_terminal_signals_at_launch(GAppLaunchContext* context) {
  // The program is spawned on the thread that emits these, between the first and one of the
  // others; the idle puts the mask back should neither follow (a launch over D-Bus).
  g_signal_connect(context, "launch-started",
                   G_CALLBACK(+[](GAppLaunchContext*, GAppInfo*, GVariant*, gpointer) {
                     unblock_on_this_thread();
                     g_idle_add(
                         [](gpointer) {
                           block_on_this_thread();
                           return G_SOURCE_REMOVE;
                         },
                         nullptr);
                   }),
                   nullptr);
  g_signal_connect(context, "launched",
                   G_CALLBACK(+[](GAppLaunchContext*, GAppInfo*, GVariant*, gpointer) {
                     block_on_this_thread();
                   }),
                   nullptr);
  g_signal_connect(
      context, "launch-failed",
      G_CALLBACK(+[](GAppLaunchContext*, gchar*, gpointer) { block_on_this_thread(); }), nullptr);
}

void give_back_terminal_signals() {
  for (const int number : terminal_signals) {
    if (sigismember(&held().heard, number) == 1) {
      sigaction(number, &held().started_with.at(index_of(number)), nullptr);
    }
  }
  unblock_on_this_thread();
  // One that another thread took meanwhile acts now, as it would have.
  for (std::size_t index = 0; index < terminal_signals.size(); ++index) {
    if (arrived_early[index] != 0) {
      arrived_early[index] = 0;
      raise(terminal_signals[index]);
    }
  }
}

void release_terminal_signals_for_exec() {
  const timespec now{};
  while (sigtimedwait(&held().signals, nullptr, &now) > 0) {
  }
  unblock_on_this_thread();
}

}  // namespace quorbit::shell::gtk
