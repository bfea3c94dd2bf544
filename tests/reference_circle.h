// A plain midpoint circle to hold the driver's circles and arcs against, and
// the pixel sets the tests compare.
#pragma once

#include <map>
#include <set>
#include <utility>

namespace sis::test {

using Pixel = std::pair<int, int>;
using Pixels = std::set<Pixel>;
using Multiset = std::map<Pixel, int>;

// Every offset a midpoint outline of radius r plots, with how often: the walk
// with its decision value from the direct formulas (2x + 3, 2(x - y) + 5) and
// the eight mirrored offsets, pushed apart by h along x or v along y.
inline Multiset ReferenceOutline(long r, long h = 0, long v = 0) {
  Multiset out;
  auto octants = [&](long x, long y) {
    const long p[8][2] = {{x + h, y + v},  {y + h, x + v},  {y + h, -x - v},  {-y - h, -x - v},
                          {-y - h, x + v}, {x + h, -y - v}, {-x - h, -y - v}, {-x - h, y + v}};
    for (const auto& q : p) ++out[{static_cast<int>(q[0]), static_cast<int>(q[1])}];
  };
  long x = 0, y = r, decision = 1 - r;
  while (x < y) {
    octants(x, y);
    if (decision < 0) {
      decision += 2 * x + 3;
    } else {
      decision += 2 * (x - y) + 5;
      --y;
    }
    ++x;
  }
  if (x == y) octants(x, y);
  return out;
}

inline Pixels Keys(const Multiset& m) {
  Pixels out;
  for (const auto& [p, n] : m) out.insert(p);
  return out;
}

// What a figure leaves under XOR: the offsets written an odd number of times.
inline Pixels OddOnes(const Multiset& m) {
  Pixels out;
  for (const auto& [p, n] : m)
    if (n % 2 == 1) out.insert(p);
  return out;
}

}  // namespace sis::test
