#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace quorbit::shell::gtk {

// Records the calling thread as the one that owns GTK. Called once, before GTK starts.
void adopt_main_thread();
bool on_main_thread();

// Runs the task on the main loop and blocks until it has run.
void run_on_main_and_wait(const std::function<void()>& task);

// Runs the task on the main thread: at once when already there, else on the main loop's next turn
// without waiting for it (which may never come once the loop has ended).
void post_to_main(std::function<void()> task);

// Runs f on the GTK main thread and gives its result: inline when already there, otherwise
// carried over by the main loop while the calling thread waits. The main thread never waits for
// another thread, so this cannot deadlock.
template <typename F>
auto call_on_main(F&& f) -> std::invoke_result_t<F> {
  if (on_main_thread()) {
    return f();
  }
  std::packaged_task<std::invoke_result_t<F>()> task(std::forward<F>(f));
  auto result = task.get_future();
  run_on_main_and_wait([&task] { task(); });
  return result.get();
}

}  // namespace quorbit::shell::gtk
