// Whole files read and written, with the system's reason when that fails.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace sis::host {

// "cannot read NAME: REASON" or "cannot write NAME: REASON", with the reason
// the system gives ("No such file or directory", "Is a directory") and the
// name shown as MessageText shows it.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of the file at `path`; a folder is an error like any other.
std::string ReadFileText(const std::string& path);
// The bytes of standard input, named `name` in an error.
std::string ReadStandardInput(const std::string& name);
// Creates or replaces the file at `path`. A name holding a NUL byte is refused
// rather than cut short at it.
void WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace sis::host
