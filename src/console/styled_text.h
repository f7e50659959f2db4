// Styled console text: a message with an optional colour and bold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovren {

/// The ANSI foreground colours the program uses; the value is the SGR code.
enum class Colour : std::uint8_t {
  green = 32,
  yellow = 33,
  blue = 34,
  cyan = 36,
  bright_green = 92,
  bright_magenta = 95,
};

/// A message ready to be printed. Colour and bold may be applied in any order
/// with the same result.
struct StyledText {
  std::string text;
  std::optional<Colour> colour;
  bool bold = false;

  StyledText with_colour(Colour c) const& { return {text, c, bold}; }
  StyledText with_bold() const& { return {text, colour, true}; }
};

/// The SGR sequence that ends every styled text.
inline constexpr std::string_view kStyleReset = "\x1b[0m";

/// The program's eight styles.
StyledText plain(std::string_view text);
StyledText bold_blue(std::string_view text);
StyledText bold_green(std::string_view text);
StyledText bold_yellow(std::string_view text);
StyledText bold_bright_green(std::string_view text);
StyledText bold_bright_magenta(std::string_view text);
StyledText bright_magenta(std::string_view text);
StyledText cyan(std::string_view text);

/// Renders `value` as the bytes to write, with SGR sequences when
/// `colour_on`: start sequence (bold code before colour code), the text with
/// the start sequence re-inserted after every ESC[0m it holds, then ESC[0m.
std::string render(const StyledText& value, bool colour_on);

/// Renders `value` under the run's colour decision.
std::string render(const StyledText& value);

/// Appends the rendering of `value` under the run's colour decision to `out`.
void render_into(const StyledText& value, std::string& out);

}  // namespace tovren
