// The lines of a script file as `sis20x run` reads them in blocks: the same
// lines, and the same line count, as splitting the whole text at '\n'.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "temp_folder.h"

namespace {

using sis::host::FileError;
using sis::host::LineFile;

// The whole text split at '\n'; a last line without one counts, an empty end does not.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    // When a newline is the last character, pos becomes text.size() and no empty line follows;
    // with no newline left, end is text.size() and pos goes one past it. Both end the loop, so
    // "\n" gives one empty line and "" gives none.
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

std::vector<std::string> ReadLines(LineFile& file) {
  std::vector<std::string> lines;
  std::string_view line;
  while (file.next(line)) lines.emplace_back(line);
  return lines;
}

// Appends whole pieces until there are at least bytes characters, then cuts the surplus, so the
// last piece may be partial. piece must not be empty unless bytes is 0, or the loop would not end.
std::string Repeat(std::string_view piece, size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += piece;
  s.resize(bytes);
  return s;
}

TEST(LineFile, GivesTheLinesOfTheWholeTextAcrossBlocks) {
  constexpr size_t Block = LineFile::BlockBytes;
  const std::string longLine = Repeat("SetColor 1 ", 3 * Block + 5);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"one newline", "\n"},
      {"no newline at the end", "MoveTo 1 2\nGetScale"},
      {"blank lines, CR and NUL kept", std::string("a\r\n\n\nb\0c\n\n", 11)},
      {"a newline just at the block's end", Repeat("x", Block - 1) + "\nnext\n"},
      {"a newline just past the block's end", Repeat("x", Block) + "\nnext"},
      {"a line straddling blocks", Repeat("MoveTo 10 20\n", 2 * Block + 7)},
      {"a line three blocks long", "first\n" + longLine + "\nlast\n"},
      {"a long last line without newline", "first\n" + longLine},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    const auto path = (folder / "s.host").string();
    // The temporary stream is destroyed at the end of this statement, so the text is written out
    // before LineFile opens the file; binary mode keeps '\r' and '\n' as they are.
    std::ofstream(path, std::ios::binary) << c.text;
    LineFile file(path, false, "s.host");
    EXPECT_EQ(ReadLines(file), SplitLines(c.text)) << c.what;
    std::string_view line;
    EXPECT_FALSE(file.next(line)) << c.what << ": the end stays the end";
  }
}

TEST(LineFile, RestIsWhatTheLinesHaveNotTaken) {
  TempFolder folder;
  const std::string text = "one\ntwo\n" + Repeat("MoveTo 1 2\n", 3 * LineFile::BlockBytes);
  const auto path = (folder / "s.host").string();
  std::ofstream(path, std::ios::binary) << text;
  LineFile file(path, false, "s.host");
  std::string_view line;
  ASSERT_TRUE(file.next(line));
  EXPECT_EQ(line, "one");
  // "one\n" is 4 bytes, so the rest begins at "two". The text is longer than three blocks, so
  // rest() must also bring in blocks that no next() has asked for; after it, next() and a second
  // rest() find nothing.
  EXPECT_EQ(file.rest(), text.substr(4));
  EXPECT_FALSE(file.next(line));
  EXPECT_EQ(file.rest(), "");
}

TEST(LineFile, AFileThatCannotBeReadFailsWhenOpened) {
  TempFolder folder;
  const struct {
    // A std::string, since the last path holds a NUL byte at which a const char* would end.
    std::string path;
    const char* message;
  } cases[] = {
      {(folder / "missing.host").string(), "cannot read shown.host: No such file or directory"},
      {folder.path().string(), "cannot read shown.host: Is a directory"},
      {std::string("a\0b", 3), "cannot read shown.host: the name holds a NUL byte"},
  };
  for (const auto& c : cases) {
    try {
      LineFile file(c.path, false, "shown.host");
      ADD_FAILURE() << c.path << " opened";
    } catch (const FileError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
