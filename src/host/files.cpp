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

std::string ReadFileText(const std::string& path) {
  if (HoldsNul(path)) Fail("read", path, "the name holds a NUL byte");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("read", path, std::strerror(errno));
  try {
    std::string text = ReadAll(fd, path);
    ::close(fd);
    return text;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

std::string ReadStandardInput(const std::string& name) { return ReadAll(STDIN_FILENO, name); }

void WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes) {
  if (HoldsNul(path)) Fail("write", path, "the name holds a NUL byte");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail("write", path, std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      Fail("write", path, std::strerror(error));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) Fail("write", path, std::strerror(errno));
}

}  // namespace sis::host
