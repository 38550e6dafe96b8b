/*
 * Checks that DelayedWriter holds text back for its delay, replaces waiting text with newer text,
 * and writes what is waiting on a flush or when it is destroyed. Written collects what reaches the
 * sink. A delay of an hour rules the timer out as the cause of a write; the delay of 10 ms is
 * there to let it fire.
 */
#include "shell/windows/delayed_writer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace quorbit::shell {
namespace {

using namespace std::chrono_literals;

// The mutex lets the sink add texts on one thread while a test reads a copy on another. The sink
// keeps a pointer to this object, so declare a Written before the writer that uses it.
class Written {
 public:
  DelayedWriter::Write sink() {
    return [this](const std::string& text) {
      const std::scoped_lock lock(mutex_);
      texts_.push_back(text);
    };
  }
  std::vector<std::string> texts() {
    const std::scoped_lock lock(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

TEST(DelayedWriter, a_burst_of_saves_is_written_once_with_the_last_text) {
  Written written;
  DelayedWriter writer(1h, written.sink());
  for (int i = 0; i < 1000; ++i) {
    writer.save("move " + std::to_string(i));
  }
  EXPECT_TRUE(written.texts().empty()) << "nothing before the delay";
  writer.flush();
  EXPECT_EQ(written.texts(), std::vector<std::string>{"move 999"});
}

TEST(DelayedWriter, the_waiting_text_is_written_by_itself_and_at_the_latest_at_the_end) {
  Written written;
  {
    DelayedWriter writer(10ms, written.sink());
    writer.save("one");
    // Waits up to about 5 seconds (500 times 10 ms), but goes on as soon as the text arrives.
    for (int i = 0; i < 500 && written.texts().empty(); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(written.texts(), std::vector<std::string>{"one"});
    writer.flush();
    EXPECT_EQ(written.texts().size(), 1u) << "a flush with nothing waiting writes nothing";

    // The hour cannot pass before the block ends, so "two" must come from the destructor.
    DelayedWriter slow(1h, written.sink());
    slow.save("two");
  }
  EXPECT_EQ(written.texts(), (std::vector<std::string>{"one", "two"}));
}

TEST(DelayedWriter, a_flush_with_a_limit_returns_when_the_disk_does_not_answer) {
  std::mutex mutex;
  std::condition_variable answered;
  bool disk_back = false;
  Written written;
  DelayedWriter writer(1h, [&](const std::string& text) {
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return disk_back; });
    written.sink()(text);
  });
  writer.save("sizes");
  EXPECT_FALSE(writer.flush_for(50ms));
  EXPECT_TRUE(written.texts().empty());
  {
    const std::scoped_lock lock(mutex);
    disk_back = true;
  }
  answered.notify_all();
  // The limit that ran out did not drop the text: it arrives once the sink is let go.
  EXPECT_TRUE(writer.flush_for(1h));
  EXPECT_EQ(written.texts(), std::vector<std::string>{"sizes"});
}

}  // namespace
}  // namespace quorbit::shell
