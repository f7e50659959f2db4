#include "console/banner.h"

namespace tovren {

namespace {

// Drawn once from stroke masks; banner_test checks every outline cell
// against the strokes around it, so edit the letters and the outline together.
constexpr std::string_view kBanner =
    "\n"
    "████████╗░██████╗░██╗░░░██╗██████╗░███████╗███╗░░░██╗\n"
    "╚══██╔══╝██╔═══██╗██║░░░██║██╔══██╗██╔════╝████╗░░██║\n"
    "░░░██║░░░██║░░░██║██║░░░██║██████╔╝█████╗░░██╔██╗░██║\n"
    "░░░██║░░░██║░░░██║╚██╗░██╔╝██╔══██╗██╔══╝░░██║╚██╗██║\n"
    "░░░██║░░░╚██████╔╝░╚████╔╝░██║░░██║███████╗██║░╚████║\n"
    "░░░╚═╝░░░░╚═════╝░░░╚═══╝░░╚═╝░░╚═╝╚══════╝╚═╝░░╚═══╝";

}  // namespace

std::string_view banner_text() {
  return kBanner;
}

}  // namespace tovren
