/*
 * Reads a script through one growable buffer and writes whole files with POSIX calls, turning a
 * failed call into a FileError that carries the system's reason. next() hands out views into the
 * buffer and calls fill() when it finds no newline there. fill() may slide or replace the buffer,
 * which ends the life of earlier views. rest() empties the buffer and then the descriptor, after
 * which next() returns false.
 */
#include "host/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/messages.h"

namespace sis::host {
namespace {

[[noreturn]] void Fail(const char* what, const std::string& name, const char* reason) {
  throw FileError(std::string("cannot ") + what + " " + MessageText(name) + ": " + reason);
}

std::string ReadAll(int fd, const std::string& name) {
  std::string text;
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read", name, std::strerror(errno));
    }
    text.append(chunk, static_cast<size_t>(n));
  }
}

bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

LineFile::LineFile(const std::string& path, bool fromStandardInput, const std::string& name)
    : name_(name), buffer_(new char[BlockBytes + Slack]()), capacity_(BlockBytes) {
  if (fromStandardInput) {
    fd_ = STDIN_FILENO;
  } else {
    if (HoldsNul(path)) Fail("read", name, "the name holds a NUL byte");
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("read", name, std::strerror(errno));
    owned_ = true;
  }
  // The destructor does not run when a constructor throws, so an opened descriptor must be closed
  // here.
  try {
    fill();
  } catch (...) {
    if (owned_) ::close(fd_);
    throw;
  }
}

LineFile::~LineFile() {
  if (owned_) ::close(fd_);
}

bool LineFile::fill() {
  if (atEnd_) return false;
  // Keep the unfinished line: move it to the front, or make room for it when
  // it fills the whole buffer.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // Doubling (131072 to 262144 at first) also keeps the read below from asking for zero bytes,
  // whose result of 0 would pass for the end of the file.
  if (end_ == capacity_) {
    std::unique_ptr<char[]> larger(new char[capacity_ * 2 + Slack]());
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }
  while (true) {
    ssize_t n = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      return true;
    }
    if (n == 0) {
      atEnd_ = true;
      return false;
    }
    if (errno != EINTR) Fail("read", name_, std::strerror(errno));
  }
}

bool LineFile::next(std::string_view& line) {
  while (true) {
    const char* from = buffer_.get() + begin_;
    // The search resumes past scanned_: with "ab" held and "c\n" arriving, it starts at 'c' and
    // the line is "abc". from is taken afresh on each pass because fill() may move the bytes.
    const auto* newline = static_cast<const char*>(std::memchr(from + scanned_, '\n', end_ - begin_ - scanned_));
    if (newline != nullptr) {
      line = std::string_view(from, static_cast<size_t>(newline - from));
      begin_ += line.size() + 1;
      scanned_ = 0;
      return true;
    }
    scanned_ = end_ - begin_;
    if (!fill()) break;
  }
  // Text ending in '\n' leaves nothing here, so no extra empty line follows.
  if (begin_ == end_) return false;
  line = std::string_view(buffer_.get() + begin_, end_ - begin_);
  begin_ = end_;
  scanned_ = 0;
  return true;
}

std::string LineFile::rest() {
  std::string text(buffer_.get() + begin_, end_ - begin_);
  begin_ = end_ = scanned_ = 0;
  if (!atEnd_) text += ReadAll(fd_, name_);
  atEnd_ = true;
  return text;
}

void WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes) {
  if (HoldsNul(path)) Fail("write", path, "the name holds a NUL byte");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail("write", path, std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close() may overwrite errno.
      int error = errno;
      ::close(fd);
      Fail("write", path, std::strerror(error));
    }
    done += static_cast<size_t>(n);
  }
  // Some write errors are reported only at close.
  if (::close(fd) != 0) Fail("write", path, std::strerror(errno));
}

}  // namespace sis::host
