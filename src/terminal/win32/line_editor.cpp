#include "terminal/line_editor.h"

#include <cerrno>

namespace tovren {

// The console's own editing (arrows, history, F7) serves the plain read.
bool line_editing_available() {
  return false;
}

ReadStatus edit_line(std::string_view, AnswerHistory, std::string& line, int& error) {
  line.clear();
  error = ENOSYS;
  return ReadStatus::failed;
}

}  // namespace tovren
