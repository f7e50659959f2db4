/*
 * Keeps the mode standard input's terminal had at construction, to put it back or to tell a reader
 * its line-editing keys. When the mode cannot be read, as with a pipe, `mode_` stays null:
 * restoring does nothing and the rules keep their defaults.
 */
#include "platform/terminal_device.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tovren {

struct SavedTerminalMode::Mode {
  termios mode;
};

SavedTerminalMode::SavedTerminalMode() {
  termios mode;
  if (::tcgetattr(STDIN_FILENO, &mode) == 0) mode_ = std::make_unique<Mode>(Mode{mode});
}

// Defined here because the owning pointer needs the complete `Mode` to delete it.
SavedTerminalMode::~SavedTerminalMode() = default;

void SavedTerminalMode::restore() const {
  if (mode_ != nullptr) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &mode_->mode);
}

LineRules SavedTerminalMode::rules() const {
  LineRules rules;
  if (mode_ == nullptr) return rules;
  const termios& mode = mode_->mode;
  rules.canonical = (mode.c_lflag & ICANON) != 0;
  rules.cr_to_nl = (mode.c_iflag & ICRNL) != 0;
  const auto key = [&](int index) {
    return mode.c_cc[index] == _POSIX_VDISABLE ? LineRules::kNoKey : mode.c_cc[index];
  };
  rules.end_of_input = key(VEOF);
  rules.erase = key(VERASE);
  rules.kill = key(VKILL);
  return rules;
}

std::size_t terminal_columns() {
  winsize size{};
  return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace tovren
