// The terminal on the standard streams: its mode, saved to be put back, the
// keys that its own line rules give a meaning, and its width.
#pragma once

#include <cstddef>
#include <memory>

namespace tovren {

/// The keys to which a terminal, as it is set, gives a meaning of its own.
/// A key of `kNoKey` is disabled.
struct LineRules {
  static constexpr int kNoKey = -1;
  bool canonical = true;  // the terminal edits lines itself
  bool cr_to_nl = true;   // a carriage return reads as a line feed
  int end_of_input = kNoKey;
  int erase = kNoKey;
  int kill = kNoKey;
};

/// The mode of the terminal on standard input as it was when saved: a line
/// editor sets modes of its own, and what reads after it expects this one.
class SavedTerminalMode {
 public:
  /// Saves the mode now; none is saved where standard input is no terminal.
  SavedTerminalMode();
  ~SavedTerminalMode();
  SavedTerminalMode(const SavedTerminalMode&) = delete;
  SavedTerminalMode& operator=(const SavedTerminalMode&) = delete;

  /// True when a mode was saved.
  bool saved() const { return mode_ != nullptr; }

  /// Puts the saved mode back once the output already written has gone out.
  void restore() const;

  /// The line rules of the saved mode.
  LineRules rules() const;

 private:
  struct Mode;
  std::unique_ptr<Mode> mode_;
};

/// The columns of the terminal on standard output; 0 when it does not say.
std::size_t terminal_columns();

}  // namespace tovren
