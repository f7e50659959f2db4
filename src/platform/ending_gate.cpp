#include "platform/ending_gate.h"

#include <atomic>

#include "platform/ending_gate_system.h"

namespace tovren {
namespace {

// Once set, no further write of standard output begins: what the closing
// writes stays the last thing written.
std::atomic<bool> ending{false};
// Writes of standard output under way, and whether one is on this thread,
// whose write a handler running here has interrupted for good.
std::atomic<int> output_writers{0};
thread_local int writing_here = 0;
// Writes begun and ended: odd while one is under way. Writes are made one
// at a time, under the output lock.
std::atomic<unsigned> output_writes{0};
// Whether a watch waits for writes to begin: only then is one woken, which
// costs a system call on some systems.
std::atomic<bool> watched{false};
// Whether the last write left its line open (a prompt waiting for its answer).
std::atomic<bool> line_open{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal's handler reads them");

}  // namespace

GatedWrite::GatedWrite(std::string_view bytes) {
  writing_here = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  output_writers.fetch_add(1);
  if (ending.load()) {
    output_writers.fetch_sub(1);
    gate_system::wait_for_the_end();
  }
  gate_system::note_writer();
  output_writes.fetch_add(1);
  if (watched.load()) output_writes.notify_one();
  if (!bytes.empty()) line_open.store(bytes.back() != '\n', std::memory_order_relaxed);
}

GatedWrite::~GatedWrite() {
  output_writes.fetch_add(1);
  output_writers.fetch_sub(1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  writing_here = 0;
}

void close_ending_gate(std::string_view last_words, bool end_open_line) {
  ending.store(true);
  const int own = writing_here;
  const long long began = gate_system::monotonic_milliseconds();
  const auto waited = [began] { return gate_system::monotonic_milliseconds() - began; };
  while (output_writers.load() > own && waited() < kEndingWaitMilliseconds) {
    gate_system::sleep_a_millisecond();
  }
  const long left = static_cast<long>(kEndingWaitMilliseconds - waited());
  if (left <= 0 || !gate_system::wait_for_room(left)) return;
  if (!(end_open_line && line_open.load())) {
    gate_system::write_once(last_words);
    return;
  }
  // One write where it fits, so that nothing comes between the two. The
  // break goes last, where a console that counts the reset's characters as
  // shown (Wine's) still finds the cursor at the start of a line.
  char words[64];
  if (last_words.size() >= sizeof words) {
    gate_system::write_once(last_words);
    gate_system::write_once("\n");
    return;
  }
  for (std::size_t i = 0; i < last_words.size(); ++i) words[i] = last_words[i];
  words[last_words.size()] = '\n';
  gate_system::write_once(std::string_view(words, last_words.size() + 1));
}

unsigned gated_writes() {
  return output_writes.load();
}

void wait_for_gated_write(unsigned seen) {
  // Either a write that begins now sees the watch, or the wait sees it begun.
  watched.store(true);
  output_writes.wait(seen);
}

}  // namespace tovren
