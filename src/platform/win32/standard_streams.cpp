#include "platform/standard_streams.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/ending_gate.h"
#include "platform/win32/console_input.h"
#include "platform/win32/redirected_input.h"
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

// What the console's reads leave to the next one.
ConsoleReadCooker console_cooker;

// One read of the console into `room` units at `into`; read again where
// Ctrl+C cut it short, since the interrupt's handler, on a thread of its
// own, ends the program (or, where the interrupt is ignored, typing goes on).
bool read_console_units(HANDLE h, char16_t* into, std::size_t room, DWORD& got, int& error) {
  for (;;) {
    got = 0;
    // A read that succeeds need not clear the error of an earlier call.
    SetLastError(ERROR_SUCCESS);
    const bool succeeded = ReadConsoleW(h, reinterpret_cast<wchar_t*>(into),
                                        static_cast<DWORD>(room), &got, nullptr) != 0;
    const DWORD failure = GetLastError();
    switch (console_read_result(succeeded, got, failure == ERROR_OPERATION_ABORTED)) {
      case ConsoleReadResult::units:
        return true;
      case ConsoleReadResult::interrupted:
        continue;
      case ConsoleReadResult::failed:
        error = errno_from(failure);
        return false;
    }
  }
}

// What the console gives, in UTF-8, as a pipe would give it.
long read_console(HANDLE h, std::span<char> buffer, int& error) {
  if (console_cooker.ended_after_text()) return 0;
  // Each UTF-16 unit takes at most three bytes of UTF-8.
  const std::size_t capacity = buffer.size() / 3;
  if (capacity < 2) {
    error = EINVAL;
    return -1;
  }
  std::u16string units(capacity, u'\0');
  for (;;) {
    std::size_t filled = 0;
    if (const char16_t held = console_cooker.take_held_unit()) units[filled++] = held;
    // The partner of a surrogate that ends a read is still to come.
    do {
      DWORD got = 0;
      if (!read_console_units(h, units.data() + filled, capacity - filled, got, error)) return -1;
      if (got == 0) break;
      filled += got;
    } while (filled < capacity &&
             ConsoleReadCooker::wants_partner(std::u16string_view(units.data(), filled)));
    std::string utf8;
    switch (console_cooker.cook(units.substr(0, filled), filled == capacity, utf8)) {
      case CookedRead::end:
        return 0;
      case CookedRead::invalid:
        error = EILSEQ;
        return -1;
      case CookedRead::text:
        break;
    }
    if (utf8.empty()) continue;  // only line feeds that Enter did not type
    std::memcpy(buffer.data(), utf8.data(), utf8.size());
    return static_cast<long>(utf8.size());
  }
}

// Piped or redirected input, decoded; what a read decoded past the room the
// caller gave waits for the next.
RedirectedInputDecoder redirected_decoder;
std::string decoded_ahead;
bool redirected_ended = false;

// The next bytes of piped or redirected input: the count, 0 at its end.
long read_file_part(HANDLE h, std::span<char> buffer, int& error) {
  DWORD got = 0;
  if (ReadFile(h, buffer.data(), file_part(buffer.size()), &got, nullptr)) {
    return static_cast<long>(got);
  }
  const DWORD failure = GetLastError();
  // A pipe whose writer has gone is at its end, as on the other systems.
  if (failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF) return 0;
  error = errno_from(failure);
  return -1;
}

long read_redirected(HANDLE h, std::span<char> buffer, int& error) {
  while (decoded_ahead.empty() && !redirected_ended) {
    // UTF-16 takes at most three bytes of UTF-8 for two.
    std::string raw(std::max<std::size_t>(buffer.size() / 2, 2), '\0');
    const long got = read_file_part(h, raw, error);
    if (got < 0) return -1;
    raw.resize(static_cast<std::size_t>(got));
    const bool whole = got == 0 ? redirected_decoder.finish(decoded_ahead)
                                : redirected_decoder.decode(raw, decoded_ahead);
    redirected_ended = got == 0;
    if (!whole) {
      error = EILSEQ;
      return -1;
    }
  }
  const std::size_t count = std::min(decoded_ahead.size(), buffer.size());
  std::memcpy(buffer.data(), decoded_ahead.data(), count);
  decoded_ahead.erase(0, count);
  if (count == 0) redirected_ended = false;  // a file may grow; ask again next time
  return static_cast<long>(count);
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
  return read_redirected(h, buffer, error);
}

bool standard_input_waiting() {
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (input_was_closed || !is_usable(h)) return false;
  switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: {
      if (!decoded_ahead.empty()) return true;
      DWORD available = 0;
      return PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) && available > 0;
    }
    case FILE_TYPE_DISK:
      return true;
    default:
      return is_console(h) && console_line_waiting(h);
  }
}

bool standard_input_has_ended() {
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (input_was_closed || !is_usable(h)) return true;
  if (!decoded_ahead.empty() || is_console(h)) return false;
  switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: {
      // A pipe whose writer has gone and that holds nothing fails the peek.
      DWORD available = 0;
      if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return false;
      return GetLastError() == ERROR_BROKEN_PIPE;
    }
    case FILE_TYPE_DISK: {
      LARGE_INTEGER at{};
      LARGE_INTEGER size{};
      return SetFilePointerEx(h, LARGE_INTEGER{}, &at, FILE_CURRENT) && GetFileSizeEx(h, &size) &&
             at.QuadPart >= size.QuadPart;
    }
    default:
      return false;
  }
}

bool standard_input_ends_for_good() {
  // On a console that was Ctrl+Z, unless text came before it; a console that
  // goes away fails the read.
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  return input_was_closed || !is_usable(h) || !is_console(h) || console_cooker.ended_after_text();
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
    case ELOOP:
      return "Too many levels of symbolic links";
    default:
      return std::strerror(error);
  }
}

}  // namespace tovren
