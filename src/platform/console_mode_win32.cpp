#include <windows.h>

#include <atomic>

#include "platform/console_mode.h"

namespace tovren {
namespace {

// Set once, on the thread that prepares the output, before the mode changes;
// read by whichever thread ends the process.
HANDLE changed_output = nullptr;
DWORD mode_found = 0;
std::atomic<bool> mode_changed{false};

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
  changed_output = output;
  mode_found = mode;
  // The handler is in place before the change, so no Ctrl+C can slip
  // between them and leave the console changed.
  if (!SetConsoleCtrlHandler(restore_then_end, TRUE)) return false;
  mode_changed.store(true);
  if (SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return true;
  // Consoles before Windows 10 know no such mode.
  mode_changed.store(false);
  SetConsoleCtrlHandler(restore_then_end, FALSE);
  return false;
}

void restore_console_mode() {
  if (mode_changed.exchange(false)) SetConsoleMode(changed_output, mode_found);
}

}  // namespace tovren
