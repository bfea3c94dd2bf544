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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
#ifdef SIS_FUZZ_ENGINES
    sis::fuzz::CompareEngines(text);
#else
    sis::fuzz::CheckScript(text);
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
