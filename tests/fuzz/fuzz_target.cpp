// The libFuzzer targets: an input is a host script. sis_fuzz runs it on the
// native engine with every check; sis_fuzz_engines runs it on both engines and
// compares them (built with SIS_FUZZ_ENGINES). The custom mutator works on
// whole lines, so most inputs stay scripts that reach the driver; a share of
// byte-level mutations keeps the script language's own error paths covered.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_session.h"
#include "script_gen.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// What this process ran, appended as one line to the file SIS_FUZZ_STATS_FILE
// names when it ends, so a long run can say how many calls it made.
struct Totals {
  uint64_t inputs = 0, lines = 0, calls = 0, checks = 0, overBound = 0, maxAccesses = 0;

  void add(const sis::fuzz::RunStats& s) {
    ++inputs;
    lines += s.lines;
    calls += s.calls;
    checks += s.propertyChecks;
    overBound += s.pendingOverBound;
    if (s.maxAccesses > maxAccesses) maxAccesses = s.maxAccesses;
  }

  ~Totals() {
    const char* path = std::getenv("SIS_FUZZ_STATS_FILE");
    if (path == nullptr || inputs == 0) return;
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "inputs=%llu lines=%llu calls=%llu checks=%llu pending_over_bound=%llu max_accesses=%llu\n",
                   static_cast<unsigned long long>(inputs), static_cast<unsigned long long>(lines),
                   static_cast<unsigned long long>(calls), static_cast<unsigned long long>(checks),
                   static_cast<unsigned long long>(overBound), static_cast<unsigned long long>(maxAccesses));
      std::fclose(f);
    }
  }
};

Totals totals;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
#ifdef SIS_FUZZ_ENGINES
    totals.add(sis::fuzz::CompareEngines(text));
#else
    totals.add(sis::fuzz::CheckScript(text));
#endif
  } catch (const sis::fuzz::Finding& f) {
    std::fprintf(stderr, "finding: %s\n", f.what());
    std::abort();
  }
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  sis::fuzz::Random r(seed);
  if (r.chance(15)) return LLVMFuzzerMutate(data, size, maxSize);
  std::string mutated = sis::fuzz::MutateScript(std::string(reinterpret_cast<const char*>(data), size), r, maxSize);
  std::memcpy(data, mutated.data(), mutated.size());
  return mutated.size();
}
