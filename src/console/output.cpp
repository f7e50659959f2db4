#include "console/output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "console/colour_choice.h"
#include "platform/failure.h"
#include "platform/process_ending.h"
#include "platform/standard_streams.h"

namespace tovren {

// One thread's match lines not yet written. Only its owner adds to it; the
// writer of late lines and the flushes take from it. Lock order: the
// registry, then a buffer, then the output lock.
class alignas(64) LineBuffer {
 public:
  std::mutex lock;  // contended only by a flush, at most once per line's wait
  std::string text;
  std::chrono::steady_clock::time_point first_added;  // of what `text` holds
};

namespace {

// A buffer is written once this much has piled up in it: large enough that
// a system call is rare beside the lines, small enough that every worker's
// buffer stays in its cache.
constexpr std::size_t kGatherLimit = 64 * 1024;

// The longest a gathered match line waits before it is written anyway, so
// that a reader of a pipe sees matches while a long search runs.
constexpr std::chrono::milliseconds kGatherDelay{100};

struct OutputState {
  std::mutex lock;  // held for every write of standard output
  bool gather = false;
  // Every thread's buffer, kept to the end of the process: a thread that
  // ended may have left lines in its own.
  std::mutex registry_lock;
  std::vector<std::unique_ptr<LineBuffer>> buffers;
  // Raised when a buffer goes from empty to holding a line, so that the
  // writer of late lines sleeps while nothing waits.
  alignas(64) std::atomic<bool> pending{false};
  std::mutex wake_lock;
  std::condition_variable became_pending;
  // Messages waiting to be written. A match line is not begun while one
  // waits: workers that print every entry to a slow terminal would otherwise
  // keep their buffers' locks and the output lock from a command's answer
  // for megabytes, and from the next command, read once that answer is out.
  alignas(64) std::atomic<int> messages_waiting{0};
};

OutputState& state() {
  static OutputState instance;
  return instance;
}

// Trivially destructible: a thread's first line notes nothing for its end.
thread_local LineBuffer* own_buffer = nullptr;

LineBuffer& buffer_of_this_thread() {
  if (own_buffer != nullptr) return *own_buffer;
  OutputState& s = state();
  auto made = std::make_unique<LineBuffer>();
  std::lock_guard guard(s.registry_lock);
  s.buffers.push_back(std::move(made));
  own_buffer = s.buffers.back().get();
  return *own_buffer;
}

std::vector<LineBuffer*> all_buffers() {
  OutputState& s = state();
  std::vector<LineBuffer*> all;
  std::lock_guard guard(s.registry_lock);
  all.reserve(s.buffers.size());
  for (const auto& buffer : s.buffers) all.push_back(buffer.get());
  return all;
}

void let_messages_go_first() {
  std::atomic<int>& waiting = state().messages_waiting;
  for (int n = waiting.load(std::memory_order_acquire); n != 0;
       n = waiting.load(std::memory_order_acquire))
    waiting.wait(n, std::memory_order_acquire);
}

// Holds a message's place ahead of match lines while it waits and writes.
class MessageTurn {
 public:
  MessageTurn() { state().messages_waiting.fetch_add(1, std::memory_order_acq_rel); }
  MessageTurn(const MessageTurn&) = delete;
  MessageTurn& operator=(const MessageTurn&) = delete;
  ~MessageTurn() {
    state().messages_waiting.fetch_sub(1, std::memory_order_acq_rel);
    state().messages_waiting.notify_all();
  }
};

// Writes out what `buffer`, whose lock the caller holds, has gathered.
int write_buffer_locked(LineBuffer& buffer) {
  if (buffer.text.empty()) return 0;
  int error = 0;
  {
    std::lock_guard guard(state().lock);
    error = write_all(OutputStream::output, buffer.text);
  }
  buffer.text.clear();
  return error;
}

// Writes out every buffer whose oldest line was gathered at `due` or
// before (every one when `due` is max), and returns the earliest time one
// left holding lines falls due, or max when none does.
std::chrono::steady_clock::time_point flush_buffers(std::chrono::steady_clock::time_point due,
                                                    int& error) {
  auto next_due = std::chrono::steady_clock::time_point::max();
  for (LineBuffer* buffer : all_buffers()) {
    std::lock_guard guard(buffer->lock);
    if (buffer->text.empty()) continue;
    if (buffer->first_added <= due) {
      if (const int failed = write_buffer_locked(*buffer); failed != 0 && error == 0)
        error = failed;
    } else {
      next_due = std::min(next_due, buffer->first_added + kGatherDelay);
    }
  }
  return next_due;
}

// Writes out gathered lines once the oldest of them has waited its time.
// It sleeps while nothing is gathered, and wakes only for a deadline.
void flush_late_lines_until_failure() {
  OutputState& s = state();
  for (;;) {
    {
      std::unique_lock wake(s.wake_lock);
      s.became_pending.wait(wake, [&] { return s.pending.load(std::memory_order_acquire); });
      s.pending.store(false, std::memory_order_relaxed);
    }
    // A line gathered from here on raises `pending` again.
    for (;;) {
      int error = 0;
      const auto next_due = flush_buffers(std::chrono::steady_clock::now() - kGatherDelay, error);
      if (error != 0) fail_to_write(error);
      if (next_due == std::chrono::steady_clock::time_point::max()) break;
      std::unique_lock wake(s.wake_lock);
      s.became_pending.wait_until(wake, next_due);
    }
  }
}

// Body of the output thread. No exception may leave it.
void flush_late_lines() {
  try {
    flush_late_lines_until_failure();
  } catch (...) {
    fail("the output thread failed", std::current_exception());
  }
}

int flush_all_buffers() {
  int error = 0;
  flush_buffers(std::chrono::steady_clock::time_point::max(), error);
  return error;
}

}  // namespace

void configure_output() {
  OutputState& s = state();
  s.gather = !stdout_is_terminal();
  if (!s.gather) {
    // Ctrl-C makes the terminal drop output already written, the reset
    // at the end of a coloured line with it.
    write_when_ended_from_outside(colour_enabled() ? kStyleReset : std::string_view());
    watch_terminal_writes();
    return;
  }
  try {
    std::thread(flush_late_lines).detach();
  } catch (...) {
    fail("cannot start the output thread", std::current_exception());
  }
}

MatchLine::MatchLine() : buffer_(buffer_of_this_thread()), text_(buffer_.text) {
  let_messages_go_first();
  buffer_.lock.lock();
  start_ = text_.size();
}

MatchLine::~MatchLine() {
  if (ended_) return;
  text_.resize(start_);
  buffer_.lock.unlock();
}

void MatchLine::end() {
  OutputState& s = state();
  const bool began_empty = start_ == 0;
  const bool goes_out = !s.gather || text_.size() >= kGatherLimit;
  // A buffer keeps the room it grew to, and grows only as far as its lines
  // take it: a search of few matches holds a few lines in each.
  ended_ = true;
  const int error = goes_out ? write_buffer_locked(buffer_) : 0;
  if (!goes_out && began_empty) buffer_.first_added = std::chrono::steady_clock::now();
  buffer_.lock.unlock();
  if (error) fail_to_write(error);
  if (!goes_out && began_empty && !s.pending.exchange(true, std::memory_order_acq_rel)) {
    std::lock_guard wake(s.wake_lock);
    s.became_pending.notify_one();
  }
}

int try_write_message(std::string_view bytes) {
  const MessageTurn turn;
  if (const int error = flush_all_buffers()) return error;
  std::lock_guard guard(state().lock);
  return write_all(OutputStream::output, bytes);
}

void write_message(std::string_view bytes) {
  if (const int error = try_write_message(bytes)) fail_to_write(error);
}

int try_print_line(const StyledText& value) {
  std::string bytes = render(value);
  bytes.push_back('\n');
  return try_write_message(bytes);
}

void print_line(const StyledText& value) {
  if (const int error = try_print_line(value)) fail_to_write(error);
}

void print_prompt(const StyledText& value) {
  write_message(render(value));
}

void print_match_line(std::string_view line) {
  MatchLine built;
  built.text().append(line);
  built.end();
}

void flush_match_lines() {
  if (const int error = flush_all_buffers()) fail_to_write(error);
}

void fail_to_write(int error, std::string_view context) {
  // A reader that has gone (`| head -1`) is no failure of the program's.
  if (error == EPIPE) end_for_closed_reader();
  std::string report(context);
  report += write_failure_report(error);
  fail(report);
}

std::string write_failure_report(int error) {
  return "cannot write to standard output: " + std::string(error_text(error));
}

}  // namespace tovren
