#include <windows.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/ending_gate.h"
#include "platform/standard_streams.h"
#include "text/utf16.h"

namespace tovren {
namespace {

// Set once at start-up, before any other thread exists.
bool input_was_closed = false;

// The most one WriteFile or ReadFile call is given: its count is a DWORD.
constexpr std::size_t kMaxFilePart = 0x40000000;

DWORD file_part(std::size_t left) {
  return static_cast<DWORD>(left > kMaxFilePart ? kMaxFilePart : left);
}

bool is_usable(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  SetLastError(ERROR_SUCCESS);
  return GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == ERROR_SUCCESS;
}

bool is_console(HANDLE h) {
  DWORD mode;
  return GetConsoleMode(h, &mode) != 0;
}

// The <cerrno> number that reports a Windows error as the other systems do.
int errno_from(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:  // a handle not opened for this direction
      return EBADF;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

HANDLE output_handle(OutputStream stream) {
  return GetStdHandle(stream == OutputStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// A console takes UTF-16, whatever its code page; one call per message.
int write_console(HANDLE h, std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  append_utf8_as_utf16(bytes, text);
  const wchar_t* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(h, data, static_cast<DWORD>(left), &written, nullptr)) {
      return errno_from(GetLastError());
    }
    if (written == 0) return EIO;
    data += written;
    left -= written;
  }
  return 0;
}

int write_file(HANDLE h, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD part = file_part(left);
    DWORD written = 0;
    if (!WriteFile(h, data, part, &written, nullptr)) return errno_from(GetLastError());
    if (written == 0) return EIO;
    data += written;
    left -= written;
  }
  return 0;
}

bool is_high_surrogate(wchar_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

// A surrogate that ended a full console read, held for the next.
wchar_t held_high_surrogate = 0;

// What the console gives, in UTF-8: a lone surrogate fails the read, and
// Ctrl+Z at the start of a line is the end of input.
long read_console(HANDLE h, std::span<char> buffer, int& error) {
  // Each UTF-16 unit takes at most three bytes of UTF-8.
  const std::size_t capacity = buffer.size() / 3;
  if (capacity < 2) {
    error = EINVAL;
    return -1;
  }
  std::wstring units(capacity, L'\0');
  std::size_t filled = 0;
  if (held_high_surrogate != 0) {
    units[filled++] = held_high_surrogate;
    held_high_surrogate = 0;
  }
  DWORD got = 0;
  do {
    if (!ReadConsoleW(h, units.data() + filled, static_cast<DWORD>(capacity - filled), &got,
                      nullptr)) {
      error = errno_from(GetLastError());
      return -1;
    }
    filled += got;
    // The partner of a surrogate that ends the read is still to come.
  } while (got > 0 && filled < capacity && is_high_surrogate(units[filled - 1]));
  units.resize(filled);
  if (units.empty() || units.front() == L'\x1A') return 0;
  if (const std::size_t stop = units.find(L'\x1A'); stop != std::wstring::npos) {
    units.resize(stop);
  } else if (filled == capacity && is_high_surrogate(units.back())) {
    held_high_surrogate = units.back();
    units.pop_back();
  }
  std::string utf8;
  if (!append_utf16_as_utf8(std::wstring_view(units), utf8)) {
    error = EILSEQ;
    return -1;
  }
  std::memcpy(buffer.data(), utf8.data(), utf8.size());
  return static_cast<long>(utf8.size());
}

// Lines typed ahead wait in the console as key events until a read takes
// them, one whole line for each Enter pressed.
bool console_line_waiting(HANDLE h) {
  DWORD count = 0;
  if (!GetNumberOfConsoleInputEvents(h, &count) || count == 0) return false;
  std::vector<INPUT_RECORD> events(count);
  DWORD got = 0;
  if (!PeekConsoleInputW(h, events.data(), count, &got)) return false;
  for (DWORD i = 0; i < got; ++i) {
    if (events[i].EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
    if (key.bKeyDown && (key.wVirtualKeyCode == VK_RETURN || key.uChar.UnicodeChar == L'\r')) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool prepare_standard_streams() {
  // Nothing to arrange for a failed write: Windows reports it as an error,
  // and its handles are not small numbers that a later open could take.
  input_was_closed = !is_usable(GetStdHandle(STD_INPUT_HANDLE));
  return is_usable(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool stdout_is_terminal() {
  return is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool stdin_is_terminal() {
  return is_console(GetStdHandle(STD_INPUT_HANDLE));
}

int write_all(OutputStream stream, std::string_view bytes) {
  const HANDLE h = output_handle(stream);
  if (!is_usable(h)) return EBADF;
  if (bytes.empty()) return 0;
  std::optional<GatedWrite> counted;
  if (stream == OutputStream::output) counted.emplace(bytes);
  return is_console(h) ? write_console(h, bytes) : write_file(h, bytes);
}

long read_standard_input(std::span<char> buffer, int& error) {
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (input_was_closed || !is_usable(h)) {
    error = EBADF;
    return -1;
  }
  if (is_console(h)) return read_console(h, buffer, error);
  const DWORD part = file_part(buffer.size());
  DWORD got = 0;
  if (ReadFile(h, buffer.data(), part, &got, nullptr)) return static_cast<long>(got);
  const DWORD failure = GetLastError();
  // A pipe whose writer has gone is at its end, as on the other systems.
  if (failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF) return 0;
  error = errno_from(failure);
  return -1;
}

bool standard_input_waiting() {
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (input_was_closed || !is_usable(h)) return false;
  switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      return PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) && available > 0;
    }
    case FILE_TYPE_DISK:
      return true;
    default:
      return is_console(h) && console_line_waiting(h);
  }
}

bool standard_input_ends_for_good() {
  // On a console that was Ctrl+Z; a console that goes away fails the read.
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  return input_was_closed || !is_usable(h) || !is_console(h);
}

std::string_view error_text(int error) {
  // The texts of the other systems, so that a report reads the same there.
  switch (error) {
    case EPIPE:
      return "Broken pipe";
    case EBADF:
      return "Bad file descriptor";
    case ENOSPC:
      return "No space left on device";
    case EACCES:
      return "Permission denied";
    case ENOMEM:
      return "Cannot allocate memory";
    case EIO:
      return "Input/output error";
    case EILSEQ:
      return "Invalid or incomplete multibyte or wide character";
    case EINVAL:
      return "Invalid argument";
    default:
      return std::strerror(error);
  }
}

}  // namespace tovren
