// Writes a random host script of N calls to standard output, for the long
// runs: sis_random_script N [SEED]. The same N and seed give the same script.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "script_gen.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sis_random_script CALLS [SEED]\n");
    return 2;
  }
  unsigned long long calls = std::strtoull(argv[1], nullptr, 10);
  sis::fuzz::Random r(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
  sis::fuzz::GenOptions options;
  options.longRun = true;
  std::cout << "OpenGraphics 8\nSetClipWindow 0 0 1279 1023\nSetOrigin 0 0\n";
  for (unsigned long long i = 3; i < calls; ++i) std::cout << sis::fuzz::RandomLines(r, options);
  return 0;
}
