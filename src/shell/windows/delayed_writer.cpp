/*
 * Passes the newest text from callers to one worker thread. The state both sides share is guarded
 * by `mutex_`, and one condition variable wakes the worker for new text or a flush, and a flusher
 * once nothing is waiting or being written.
 */
#include "shell/windows/delayed_writer.hpp"

namespace quorbit::shell {

DelayedWriter::DelayedWriter(std::chrono::milliseconds delay, Write write)
    : delay_(delay),
      write_(std::move(write)),
      thread_([this](std::stop_token stop) { run(stop); }) {}

DelayedWriter::~DelayedWriter() {
  flush();
  thread_.request_stop();
}

void DelayedWriter::save(std::string text) {
  const std::scoped_lock lock(mutex_);
  // Only the first text of a burst sets the deadline: with a delay of 500 ms, saves at 0, 200 and
  // 400 ms end in one write at 500 ms.
  if (!waiting_) {
    due_ = std::chrono::steady_clock::now() + delay_;
  }
  waiting_ = std::move(text);
  changed_.notify_all();
}

void DelayedWriter::flush() {
  std::unique_lock lock(mutex_);
  now_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !waiting_ && !writing_; });
  now_ = false;
}

bool DelayedWriter::flush_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  now_ = true;
  changed_.notify_all();
  const bool written = changed_.wait_for(lock, limit, [this] { return !waiting_ && !writing_; });
  now_ = false;
  return written;
}

void DelayedWriter::run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!changed_.wait(lock, stop, [this] { return waiting_.has_value(); })) {
      return;
    }
    changed_.wait_until(lock, stop, due_, [this] { return now_; });
    if (!waiting_) {
      continue;
    }
    std::string text = std::move(*waiting_);
    waiting_.reset();
    // Tells a flush that the text already taken from `waiting_` is not written yet while the lock
    // is released.
    writing_ = true;
    lock.unlock();
    write_(text);
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

}  // namespace quorbit::shell
