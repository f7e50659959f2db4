// The gate that an ending from outside (a signal, a console control event)
// closes on standard output: no write begins after it, the writes under
// way are waited for, and the last words are the last thing written.
#pragma once

#include <string_view>

namespace tovren {

/// The longest the gate waits, in all, for writes under way and for room to
/// write the last words: a terminal that takes no output must not keep the
/// process alive, but one whose reader is only slow (a loaded machine) must
/// still get them.
inline constexpr long kEndingWaitMilliseconds = 3000;

/// Counts one write of standard output of `bytes` for its life. A write
/// that would begin once the gate has closed never begins: it waits for the
/// end that the closing brings.
class GatedWrite {
 public:
  explicit GatedWrite(std::string_view bytes);
  ~GatedWrite();
  GatedWrite(const GatedWrite&) = delete;
  GatedWrite& operator=(const GatedWrite&) = delete;
};

/// Closes the gate, waits for the writes under way (but one that the caller
/// interrupted on its own thread) and for room to write, then writes
/// `last_words` in one write, followed by a line break where `end_open_line`
/// and the last write left its line open. Only async-signal-safe calls.
void close_ending_gate(std::string_view last_words, bool end_open_line);

/// Writes of standard output begun and ended: odd while one is under way.
unsigned gated_writes();

/// Blocks while `gated_writes()` is still `seen`.
void wait_for_gated_write(unsigned seen);

}  // namespace tovren
