// Script files read a block at a time and whole files written, with the
// system's reason when that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sis::host {

// "cannot read NAME: REASON" or "cannot write NAME: REASON", with the reason
// the system gives ("No such file or directory", "Is a directory") and the
// name shown as MessageText shows it.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lines of a file or of standard input, split at '\n' as they are read in
// large blocks: a run holds one block (and a line longer than it) however long
// the script is, and a line from a pipe runs as soon as it has arrived. The
// last line needs no '\n'. Opening it reads the first block, so a file that
// cannot be read fails before anything runs. Throws FileError.
class LineFile {
 public:
  static constexpr size_t BlockBytes = size_t{1} << 17;
  // Bytes after the end of every line handed out that may be read: the
  // runner reads numbers eight bytes at a time. They are not part of the line.
  static constexpr size_t Slack = 8;
  // The file at `path`, or standard input when `fromStandardInput`; `name` is
  // the file's name in a message.
  LineFile(const std::string& path, bool fromStandardInput, const std::string& name);
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  // The next line, without its '\n', valid until the next call; false at the end.
  bool next(std::string_view& line);
  // All that is left, for an engine that needs the whole script at once.
  std::string rest();

 private:
  // Reads more after the bytes held; false at the end of the file.
  bool fill();

  int fd_ = -1;
  bool owned_ = false;
  bool atEnd_ = false;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;    // the start of the bytes not yet handed out
  size_t end_ = 0;      // the end of the bytes read
  size_t scanned_ = 0;  // bytes from begin_ on known to hold no '\n'
};

// Creates or replaces the file at `path`. A name holding a NUL byte is refused
// rather than cut short at it.
void WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace sis::host
