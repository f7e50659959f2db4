// The signals that reach a prompt while a line editor holds the terminal
// in a mode of its own.
#pragma once

#include <cstddef>

namespace tovren {

/// What one wait for a key at a prompt gave.
enum class KeyWait {
  byte,         // a byte of the key
  ended,        // the end of input
  failed,       // the read failed; errno holds why
  interrupted,  // a signal came first: look at the notes, then wait again
};

/// For its life, on the thread that made it and that reads the keys: a
/// signal that ends or stops the process first puts back the terminal's
/// mode as it was when the guard was made; an ending one also ends the
/// prompt's line, then ends only this process, by that signal. A signal the
/// program was started with ignored stays ignored. A stop that is continued
/// and a change of the terminal's size are noted for the editor. The
/// signals are taken only while `wait_for_key` waits, so that none
/// interrupts the editor's writes. One guard at a time.
class PromptSignals {
 public:
  PromptSignals();
  ~PromptSignals();
  PromptSignals(const PromptSignals&) = delete;
  PromptSignals& operator=(const PromptSignals&) = delete;

  /// Waits for a byte of standard input, taking the prompt's signals only
  /// while it waits, and reads it into `byte`.
  static KeyWait wait_for_key(char& byte);

  /// True once after the process was stopped and continued: the line must
  /// be drawn again.
  static bool take_continued();

  /// True once after the terminal changed its size.
  static bool take_resized();
};

}  // namespace tovren
