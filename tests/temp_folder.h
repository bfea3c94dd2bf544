// A folder of the running test's own, unique to this process, so tests that run
// at the same time (the same test on two engines under parallel ctest, or a
// repeat) never share a path. Created on construction, removed with everything
// in it on destruction.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

class TempFolder {
 public:
  TempFolder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "sis";
    for (char& c : name)
      if (c == '/' || c == ' ') c = '_';
    // mkdtemp picks a name no other process holds and creates it atomically.
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / ("sis_" + name + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a folder under " + ::testing::TempDir());
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};
