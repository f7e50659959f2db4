#include "session/listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tovren {
namespace {

// Standard input as the test types it. A read blocks until the test feeds
// bytes or ends the input; a listener blocked in a read with nothing left
// to give it has acted on everything fed so far, which is how the test
// knows, without waiting for a time, that a command has been taken.
class TypedInput {
 public:
  TypedInput()
      : reader_([this](std::span<char> buffer, int& error) { return read(buffer, error); },
                [this] {
                  std::lock_guard guard(lock_);
                  return !chunks_.empty();
                }) {}

  LineReader& reader() { return reader_; }

  void type(std::string bytes) {
    if (bytes.empty()) return;
    std::lock_guard guard(lock_);
    chunks_.push_back(std::move(bytes));
    changed_.notify_all();
  }

  // From now on every read gives the end of input, or fails with `error`.
  void end(int error = 0) {
    std::lock_guard guard(lock_);
    ended_ = true;
    error_ = error;
    changed_.notify_all();
  }

  // Called by the listener's thread once the listener has returned.
  void listener_returned() {
    std::lock_guard guard(lock_);
    returned_ = true;
    changed_.notify_all();
  }

  // Waits until the listener is blocked in a read with nothing fed left, or
  // has returned; true when it has returned. Once the input has ended, a
  // read no longer blocks, so only the return counts.
  bool wait_until_idle() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return returned_ || (blocked_ && chunks_.empty() && !ended_); });
    return returned_;
  }

 private:
  long read(std::span<char> buffer, int& error) {
    std::unique_lock guard(lock_);
    blocked_ = true;
    changed_.notify_all();
    changed_.wait(guard, [&] { return !chunks_.empty() || ended_; });
    blocked_ = false;
    if (chunks_.empty()) {
      error = error_;
      return error_ != 0 ? -1 : 0;
    }
    std::string& chunk = chunks_.front();
    const std::size_t n = std::min(chunk.size(), buffer.size());
    std::memcpy(buffer.data(), chunk.data(), n);
    chunk.erase(0, n);
    if (chunk.empty()) chunks_.pop_front();
    return static_cast<long>(n);
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;
  bool ended_ = false;
  int error_ = 0;
  bool blocked_ = false;
  bool returned_ = false;
  LineReader reader_;
};

enum class Ending { none, end_of_input, failed_read };

// One search as the session drives it: `ahead` is typed before the listener
// starts; `during` while the search runs, acted on before the search ends;
// then, if `ending_during` says so, the input ends or fails; the search
// ends, and `after` is typed, then `ending_after` applied.
struct Case {
  const char* name;
  std::string ahead;
  std::string during;
  Ending ending_during;
  std::string after;
  Ending ending_after;
  bool paused;   // at the end
  bool stopped;  // at the end
  bool ended_during_search;
};

void end_input(TypedInput& input, Ending ending) {
  if (ending == Ending::end_of_input) input.end();
  if (ending == Ending::failed_read) input.end(EIO);
}

// `quick_search`: the search ends before the listener's thread has even
// started, which only a case that types nothing during the search allows.
void run_case(const Case& c, bool quick_search) {
  SCOPED_TRACE(std::string(c.name) + (quick_search ? ", quick search" : ""));
  const bool acts_during = !c.during.empty() || c.ending_during != Ending::none;
  TypedInput input;
  input.type(c.ahead);
  RunFlags flags;
  flags.paused = true;  // left over from an earlier search
  flags.stopped = true;
  ListenerHandOver hand_over(input.reader());
  reset_run_flags(flags);
  const StyledText final_line = plain("final line");
  if (quick_search) end_search(flags, hand_over, "summary\n", final_line);
  std::thread listener([&] {
    control_listener(flags, input.reader(), hand_over);
    input.listener_returned();
  });
  input.type(c.during);
  end_input(input, c.ending_during);
  // Lines typed ahead may still be unread when the search ends: nothing is
  // awaited for them.
  if (acts_during) {
    EXPECT_EQ(input.wait_until_idle(), c.ended_during_search);
  }
  if (!quick_search) end_search(flags, hand_over, "summary\n", final_line);
  input.type(c.after);
  end_input(input, c.ending_after);
  listener.join();
  EXPECT_EQ(flags.paused.load(), c.paused);
  EXPECT_EQ(flags.stopped.load(), c.stopped);
  EXPECT_EQ(hand_over.write_error, 0);
}

// How often each case runs: the listener's reads and the end of the search
// race, and a fault in the hand-over shows only in some orders.
constexpr int kRepeats = 40;

TEST(ListenerHandOver, LinesReachTheReaderTheyWereTypedFor) {
  const Ending none = Ending::none;
  const Ending eof = Ending::end_of_input;
  const Ending failed = Ending::failed_read;
  const Case cases[] = {
      // Typed ahead: commands, even when the search ends before they are read.
      {"pause typed ahead", "p\n", "", none, "\n", none, true, false, false},
      {"stop typed ahead, trimmed", "x\n \ts \r\n", "", none, "", none, false, true, false},
      {"pause, resume, stop typed ahead", "p\nr\ns\n", "", none, "", none, false, true, false},
      {"ahead lines, then the final line's Enter", "p\n\n", "", none, "r\n", none, true, false,
       false},
      {"end of input after lines ahead", "p\nr\n", "", none, "", eof, false, false, false},
      // During the search.
      {"pause", "", "p\n", none, "\n", none, true, false, false},
      {"pause and resume", "", "p\n r\t\n", none, "\n", none, false, false, false},
      {"stop ends the listener", "", "s\n", none, "", none, false, true, true},
      {"stop while paused", "", "p\ns\n", none, "", none, true, true, true},
      {"lines after a stop are not its", "", "s\np\n", none, "", none, false, true, true},
      {"case and words matter", "", "P\npause\np r\n\n", none, "\n", none, false, false, false},
      // The final line: the first line read after it ends the wait, whatever it holds.
      {"a stop after the final line", "", "", none, "s\n", none, false, false, false},
      {"a resume after the final line", "", "p\n", none, "r\n", none, true, false, false},
      {"a pause after the final line", "", "", none, "p\nr\n", none, false, false, false},
      // Input that ends or fails: a pause nobody can lift any more is lifted,
      // but only while the search runs.
      {"end of input while paused", "", "p\n", eof, "", none, false, false, true},
      {"failed read while paused", "", "p\n", failed, "", none, false, false, true},
      {"invalid UTF-8 while paused", "", "p\n\xFF\n", none, "s\n", none, false, false, true},
      {"end of input after the final line", "", "p\n", none, "", eof, true, false, false},
      {"a last line without its end", "", "", none, "s", eof, false, false, false},
  };
  for (int i = 0; i < kRepeats; ++i) {
    for (const Case& c : cases) {
      run_case(c, false);
      if (c.during.empty() && c.ending_during == Ending::none) run_case(c, true);
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace tovren
