#include "platform/console_mode.h"

#include <windows.h>

#include <mutex>

namespace tovren {
namespace {

// The change and its undoing exclude each other, so that a Ctrl+C in the
// middle of the change still finds it undone when the process ends.
struct ChangedMode {
  std::mutex lock;
  HANDLE output = nullptr;
  DWORD found = 0;
  bool changed = false;
};

ChangedMode& changed_mode() {
  static ChangedMode instance;
  return instance;
}

BOOL WINAPI restore_then_end(DWORD) {
  restore_console_mode();
  return FALSE;  // the system's own handler then ends the process as before
}

}  // namespace

bool prepare_output_for_escapes() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // A pipe or a file passes the sequences on unchanged.
  if (!GetConsoleMode(output, &mode)) return true;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  ChangedMode& state = changed_mode();
  std::lock_guard guard(state.lock);
  if (!SetConsoleCtrlHandler(restore_then_end, TRUE)) return false;
  // Consoles before Windows 10 know no such mode.
  if (!SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    SetConsoleCtrlHandler(restore_then_end, FALSE);
    return false;
  }
  state.output = output;
  state.found = mode;
  state.changed = true;
  return true;
}

void restore_console_mode() {
  ChangedMode& state = changed_mode();
  std::lock_guard guard(state.lock);
  if (state.changed) SetConsoleMode(state.output, state.found);
  state.changed = false;
}

}  // namespace tovren
