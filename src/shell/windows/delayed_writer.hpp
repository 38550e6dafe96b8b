#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorbit::shell {

// Writes the latest of many texts on a thread of its own, a short delay after the first of a
// burst: a window being dragged asks for a save on every move, and the disk (slow, full, or on
// the network) must never hold up the main loop. Texts given meanwhile replace the one waiting,
// so only the newest is written.
class DelayedWriter {
 public:
  using Write = std::function<void(const std::string& text)>;

  DelayedWriter(std::chrono::milliseconds delay, Write write);
  // Writes what is still waiting.
  ~DelayedWriter();
  DelayedWriter(const DelayedWriter&) = delete;
  DelayedWriter& operator=(const DelayedWriter&) = delete;

  void save(std::string text);
  // Returns once the last text given is written: for the end of the process, which runs no
  // destructors.
  void flush();
  // The same, waiting no longer than `limit` (a network home that went away never answers);
  // false when the text was not written by then.
  bool flush_for(std::chrono::milliseconds limit);

 private:
  void run(const std::stop_token& stop);

  const std::chrono::milliseconds delay_;
  const Write write_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<std::string> waiting_;
  std::chrono::steady_clock::time_point due_;
  bool writing_ = false;
  bool now_ = false;     // a flush asks for the waiting text at once
  std::jthread thread_;  // last: it starts once everything it uses is there
};

}  // namespace quorbit::shell
