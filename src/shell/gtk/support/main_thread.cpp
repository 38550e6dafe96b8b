/*
 * Carries work from other threads to the thread running GLib's default main context. The waiting
 * form lends the loop an object on the caller's stack and sleeps on its future; the posting form
 * gives the loop a heap closure. adopt_main_thread must come first, since the recorded id decides
 * what runs inline.
 */
#include "shell/gtk/support/main_thread.hpp"

#include <glib.h>

#include <memory>
#include <thread>

namespace quorbit::shell::gtk {
namespace {

// Until adopt_main_thread sets it, this equals no running thread's id, so on_main_thread answers
// false everywhere.
std::thread::id main_thread_id;

struct PendingTask {
  const std::function<void()>* task;
  std::promise<void> done;
};

gboolean run_pending(gpointer data) {
  auto* pending = static_cast<PendingTask*>(data);
  (*pending->task)();
  pending->done.set_value();
  return G_SOURCE_REMOVE;
}

gboolean run_posted(gpointer data) {
  // Takes back the ownership post_to_main released, so the closure is freed when this returns.
  const std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void adopt_main_thread() {
  main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == main_thread_id;
}

void run_on_main_and_wait(const std::function<void()>& task) {
  // The pending task lives on this stack frame, which stays put until the main loop has run it.
  PendingTask pending{&task, {}};
  auto done = pending.done.get_future();
  g_main_context_invoke(nullptr, run_pending, &pending);
  done.wait();
}

void post_to_main(std::function<void()> task) {
  if (on_main_thread()) {
    task();
    return;
  }
  g_main_context_invoke(nullptr, run_posted,
                        std::make_unique<std::function<void()>>(std::move(task)).release());
}

}  // namespace quorbit::shell::gtk
