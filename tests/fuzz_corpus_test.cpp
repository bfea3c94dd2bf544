// The fuzzer's corpus as regression cases: every input it kept, and every
// script of the examples and the tests it starts from, passes the fuzzer's
// checks. The native run takes every check; the x86 run of the suite compares
// the two engines on the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "fuzz/fuzz_session.h"

namespace sis::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Files(std::initializer_list<const char*> dirs) {
  std::vector<fs::path> out;
  for (const char* dir : dirs)
    for (const auto& e : fs::directory_iterator(fs::path(SIS_SOURCE_DIR) / dir))
      if (e.is_regular_file()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FuzzCorpus, EveryInputPassesTheChecks) {
  bool x86 = TestEngine() == host::EngineKind::X86;
  auto files = x86 ? Files({"tests/fuzz/corpus"}) : Files({"tests/fuzz/corpus", "examples", "tests/scripts"});
  ASSERT_FALSE(files.empty());
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.string());
    try {
      fuzz::RunStats st = x86 ? fuzz::CompareEngines(Read(p)) : fuzz::CheckScript(Read(p));
      if (std::getenv("SIS_FUZZ_STATS"))
        std::printf("%s lines=%llu calls=%llu maxAccesses=%llu checks=%llu\n", p.filename().c_str(),
                    (unsigned long long)st.lines, (unsigned long long)st.calls, (unsigned long long)st.maxAccesses,
                    (unsigned long long)st.propertyChecks);
    } catch (const fuzz::Finding& f) {
      ADD_FAILURE() << f.what();
    }
  }
}

}  // namespace
}  // namespace sis::test
