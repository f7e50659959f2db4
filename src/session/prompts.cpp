#include "session/prompts.h"

#include <string_view>

#include "console/output.h"
#include "platform/failure.h"
#include "platform/file_status.h"
#include "platform/process_ending.h"
#include "platform/standard_streams.h"
#include "session/folder_answer.h"
#include "terminal/line_editor.h"
#include "terminal/line_reader.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace tovren {
namespace {

// Each prompt follows an empty line.
constexpr std::string_view kFolderPrompt = "\u2328\uFE0F Enter folder path to find: ";
constexpr std::string_view kKeywordPrompt = "\u2328\uFE0F Enter keyword: ";
constexpr std::string_view kInvalidPath = "\u274C Error: Invalid path! Re enter path.\n";

// Prints the prompt, reads one line and returns it trimmed. `context` names
// the prompt in the report that ends the program on a failed read.
std::string ask(std::string_view prompt, AnswerHistory history, std::string_view context) {
  std::string line;
  int error = 0;
  ReadStatus status;
  const bool edited = line_editing_available() && !standard_input().input_ahead();
  // What was typed ahead (say while a search wound up) is read as it was
  // typed and shown: lines are answers, and an end of input ends the program.
  if (edited) {
    write_message("\n");
    status = edit_line(render(bold_green(prompt)), history, line, error);
  } else {
    print_prompt(bold_green("\n" + std::string(prompt)));
    status = standard_input().read_line(line, error);
  }
  switch (status) {
    case ReadStatus::line:
      break;
    case ReadStatus::end_of_input:
    case ReadStatus::end_typed:
      // Nobody is left to answer: end the prompt's line and leave cleanly.
      write_message("\n");
      terminate_process(0);
    case ReadStatus::failed:
      fail(std::string(context) + ": " + std::string(error_text(error)));
  }
  // The editor reads only whole letters; the names that its completion
  // gives back are the file system's bytes, which need not be UTF-8.
  if (!edited && !is_valid_utf8(line)) {
    fail(std::string(context) + ": stream did not contain valid UTF-8");
  }
  // An answer ended by end of input rather than Enter (Ctrl-D after typing)
  // leaves the cursor after the echoed text; the editor ends its own line.
  if (!edited && !line.ends_with('\n') && stdin_is_terminal() && stdout_is_terminal()) {
    write_message("\n");
  }
  return std::string(trim_white_space(line));
}

}  // namespace

std::string read_folder_path() {
  for (;;) {
    const std::string answer = ask(kFolderPrompt, AnswerHistory::folders, "Path Error, re enter");
    if (std::optional<std::string> folder =
            folder_from_answer(answer, path_exists, is_directory, kNamesHoldQuotes)) {
      return *std::move(folder);
    }
    write_message(kInvalidPath);
  }
}

std::string read_keyword() {
  return ask(kKeywordPrompt, AnswerHistory::keywords, kKeywordReportContext);
}

}  // namespace tovren
