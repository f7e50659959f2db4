/*
 * Checks folder completion against a real directory tree built under the system's temporary
 * folder. The tree mixes folders, plain files, a hidden folder, a link where one can be made, and
 * accented names stored composed and decomposed. A table of typed paths is then run through
 * `complete_folder`, comparing insertion, candidates and replaced byte count, and a last check
 * lists the whole top folder.
 */
#include "terminal/folder_completion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/directory.h"
#include "platform/testing/utf8_path.h"

namespace tovren {
namespace {

namespace fs = std::filesystem;

TEST(CompleteFolder, CompletesFoldersOnlyAndStopsAtWholeCharacters) {
  std::random_device seed;
  // The random number keeps runs that share the temporary folder apart.
  const fs::path root = fs::temp_directory_path() / ("tovren-completion-" + std::to_string(seed()));
  // Some literals are split before a "c" because it is a hexadecimal digit and would otherwise be
  // read as part of the escape in front of it.
  for (const char* folder : {"alpha", "alps", "beta", "b\xC3\xAAta", "b\xC3\xAAtb", ".hidden",
                             "accents/b\xC3\xA9-1", "accents/b\xC3\xA8-2",
                             // Nhạc stored decomposed, Việt and Việc composed.
                             "forms/Nha\xCC\xA3"
                             "c",
                             "forms/Vi\xE1\xBB\x87t",
                             "forms/Vi\xE1\xBB\x87"
                             "c"}) {
    fs::create_directories(root / from_utf8(folder));
  }
  std::ofstream{root / "file.txt"};
  // Shares its start with "alpha" and "alps", so it would turn up among the candidates for "al" if
  // files were not filtered out.
  std::ofstream{root / "alpha.txt"};
  // Creating a link can be refused, on Windows for lack of a privilege for instance. The error
  // code keeps that from throwing, and `links` then leaves out the expectations that need the
  // link.
  std::error_code error;
  fs::create_directory_symlink(root / "alpha", root / "link-to-alpha", error);
  const bool links = !error;
  const std::string top = utf8(root) + kPathSeparator;

  struct Case {
    std::string typed;
    std::string insertion;
    std::vector<std::string> candidates;
    // Counted in bytes of the typed component, not letters: "Nh" and a three-byte letter make 5.
    std::size_t replaced = 0;
  };
  const std::string forms = top + "forms" + kPathSeparator;
  std::vector<Case> cases = {
      {top + "be", "ta" + std::string(1, kPathSeparator), {}},
      {"  \t" + top + "be", "ta" + std::string(1, kPathSeparator), {}},
      {top + "al", "p", {"alpha", "alps"}},
      {top + "alp", "", {"alpha", "alps"}},
      {top + "b\xC3\xAA", "t", {"b\xC3\xAAta", "b\xC3\xAAtb"}},
      {top + "fi", "", {}},
      {top + "zz", "", {}},
      {top + ".", "hidden" + std::string(1, kPathSeparator), {}},
      // é and è share their first byte: nothing is inserted after the b.
      {top + "accents" + kPathSeparator, "b", {"b\xC3\xA8-2", "b\xC3\xA9-1"}},
      {top + "accents" + kPathSeparator + "b", "", {"b\xC3\xA8-2", "b\xC3\xA9-1"}},
      {top + "missing" + kPathSeparator, "", {}},
      // Typed composed, stored decomposed: the name as stored replaces it.
      {forms + "Nh\xE1\xBA\xA1",
       "Nha\xCC\xA3"
       "c" +
           std::string(1, kPathSeparator),
       {},
       5},
      {forms + "Nha\xCC\xA3", "c" + std::string(1, kPathSeparator), {}},
      // Typed decomposed, in either order of the marks, stored composed.
      {forms + "Vie\xCC\xA3\xCC\x82t", "Vi\xE1\xBB\x87t" + std::string(1, kPathSeparator), {}, 8},
      {forms + "Vie\xCC\x82\xCC\xA3",
       "Vi\xE1\xBB\x87",
       {"Vi\xE1\xBB\x87"
        "c",
        "Vi\xE1\xBB\x87t"},
       7},
      // Another letter, or a letter without its mark, fits nothing.
      {forms + "Nh\xE1\xBA\xA0", "", {}},
      {forms + "Vie", "", {}},
      {forms + "Vi\xE1\xBA\xB9", "", {}},
  };
  if (links) cases.push_back({top + "li", "nk-to-alpha" + std::string(1, kPathSeparator), {}});
  for (const Case& c : cases) {
    const FolderCompletion got = complete_folder(c.typed);
    EXPECT_EQ(got.insertion, c.insertion) << c.typed;
    EXPECT_EQ(got.candidates, c.candidates) << c.typed;
    EXPECT_EQ(got.replaced, c.replaced) << c.typed;
  }

  std::vector<std::string> everything = {"accents",     "alpha",       "alps", "beta",
                                         "b\xC3\xAAta", "b\xC3\xAAtb", "forms"};
  if (links) everything.push_back("link-to-alpha");
  std::sort(everything.begin(), everything.end());
  // `top` ends with a separator, so the start is empty and every name fits it; only the hidden
  // folder and the two files are held back.
  EXPECT_EQ(complete_folder(top).candidates, everything);
  // Passing `error` keeps a failed clean-up from throwing.
  fs::remove_all(root, error);
}

}  // namespace
}  // namespace tovren
