// Random host-script lines for the fuzzer and the long runs: any entry, with
// arguments weighted towards the values where arithmetic and clipping change
// (0, -1, 32767, -32768, 65535, the screen's edges, the dword extremes), long
// strings and byte blocks, opens and closes anywhere, and the pairs whose
// round trip the fuzzer checks (XOR twice, SaveRect then RestoreRect, the
// cursor shown and hidden).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sis::fuzz {

// A small deterministic generator, so a seed gives the same script on every
// machine.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }

 private:
  uint64_t state_;
};

struct GenOptions {
  // Leave out calls a long run should not spend its time on: the world
  // figures with unbounded sizes, and opens and closes (each clears the screen).
  bool longRun = false;
};

// One or a few lines (a check pair) ending in '\n'.
std::string RandomLines(Random& r, const GenOptions& options = {});

// An integer argument of the kind, as the script writes it.
std::string RandomWord(Random& r);
std::string RandomDword(Random& r);

// Mutates a script: inserts, removes, swaps or duplicates lines, or replaces
// one integer with an edge value. The result has at most maxBytes bytes.
std::string MutateScript(const std::string& script, Random& r, size_t maxBytes);

}  // namespace sis::fuzz
