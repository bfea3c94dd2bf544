// The 64-bit product and quotient built from 32-bit pieces, against the
// compiler's own 64-bit arithmetic on edges and seeded random values.
#include "driver/world/wide_math.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace sis::test {
namespace {

using driver::DivideS64ByS32;
using driver::MultiplyS32;
using driver::SquareRootByBitPairs;
using driver::SquareRootByNewton;

constexpr int32_t Min32 = std::numeric_limits<int32_t>::min();
constexpr int32_t Max32 = std::numeric_limits<int32_t>::max();
constexpr int64_t Min64 = std::numeric_limits<int64_t>::min();
constexpr int64_t Max64 = std::numeric_limits<int64_t>::max();

const std::vector<int32_t> Edges32 = {0,      1,         -1,        2,          -2,        7,       -7,
                                      0xFFFF, 0x10000,   -0x10000,  0x10001,    0x7FFF,    -0x8000, Max32,
                                      Min32,  Max32 - 1, Min32 + 1, 1000000007, -999999937};

// Random values spread over every magnitude, not just the large ones a
// uniform draw over 32 bits gives almost always.
// Either sign, negated in unsigned arithmetic so the minimum stays defined.
int32_t Random32(std::mt19937_64& g) {
  uint32_t v = static_cast<uint32_t>(g()) >> (g() % 32);
  return static_cast<int32_t>((g() & 1) ? v : 0u - v);
}
int64_t Random64(std::mt19937_64& g) {
  uint64_t v = g() >> (g() % 64);
  return static_cast<int64_t>((g() & 1) ? v : 0u - v);
}

int64_t Expected(int64_t n, int32_t d) {
  if (d == -1) return static_cast<int64_t>(0u - static_cast<uint64_t>(n));  // wraps for INT64_MIN
  return n / d;
}

TEST(WideMath, ProductsMatchTheCompilersOnEdgesAndRandomValues) {
  for (int32_t a : Edges32)
    for (int32_t b : Edges32) ASSERT_EQ(MultiplyS32(a, b), int64_t{a} * b) << a << " * " << b;
  std::mt19937_64 g(20);
  for (int i = 0; i < 200000; ++i) {
    int32_t a = Random32(g), b = Random32(g);
    ASSERT_EQ(MultiplyS32(a, b), int64_t{a} * b) << a << " * " << b;
  }
}

TEST(WideMath, QuotientsTruncateTowardZeroOnEdgesAndRandomValues) {
  std::vector<int64_t> dividends = {0,
                                    1,
                                    -1,
                                    9,
                                    -9,
                                    0xFFFFFFFFLL,
                                    0x100000000LL,
                                    -0x100000000LL,
                                    0x1FFFFFFFFLL,
                                    int64_t{Min32},
                                    int64_t{Max32},
                                    int64_t{Min32} * Min32,
                                    Max64,
                                    Min64,
                                    Min64 + 1};
  for (int32_t a : Edges32)
    for (int32_t b : Edges32) dividends.push_back(int64_t{a} * b);
  for (int64_t n : dividends)
    for (int32_t d : Edges32) {
      if (d == 0) continue;
      ASSERT_EQ(DivideS64ByS32(n, d), Expected(n, d)) << n << " / " << d;
    }

  std::mt19937_64 g(7);
  for (int i = 0; i < 200000; ++i) {
    int64_t n = Random64(g);
    int32_t d = Random32(g);
    if (d == 0) continue;
    ASSERT_EQ(DivideS64ByS32(n, d), Expected(n, d)) << n << " / " << d;
  }
}

// Out of contract: a divisor of 0 gives 0 instead of a divide fault.
TEST(WideMath, DivisionByZeroGivesZero) {
  for (int64_t n : {int64_t{0}, int64_t{5}, int64_t{-5}, Max64, Min64}) EXPECT_EQ(DivideS64ByS32(n, 0), 0);
}

TEST(WideMath, ThirtyTwoBitSumsAndProductsWrap) {
  EXPECT_EQ(driver::Add32(Max32, 1), Min32);
  EXPECT_EQ(driver::Sub32(Min32, 1), Max32);
  EXPECT_EQ(driver::Mul32(0x10000, 0x10000), 0);
  EXPECT_EQ(driver::Mul32(-3, 7), -21);
  EXPECT_EQ(driver::Mul32(Max32, 2), -2);
}

// Both roots against the definition, r * r <= n < (r + 1) * (r + 1), on the
// squares and their neighbours at every magnitude and on random values.
TEST(WideMath, SquareRootIsTheLargestWhoseSquareFits) {
  auto check = [](uint64_t n) {
    for (const unsigned __int128 r : {SquareRootByBitPairs(n), SquareRootByNewton(n)}) {
      ASSERT_LE(r * r, n) << n;
      ASSERT_GT((r + 1) * (r + 1), n) << n;
    }
  };
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, std::numeric_limits<uint64_t>::max()})
    check(n);
  for (int bit = 0; bit < 32; ++bit)
    for (uint64_t root : {uint64_t{1} << bit, (uint64_t{1} << bit) + 1, (uint64_t{2} << bit) - 1}) {
      const uint64_t square = root * root;
      check(square - 1);
      check(square);
      check(square + 1);
    }
  std::mt19937_64 g(20261221);
  for (int i = 0; i < 200000; ++i) check(g() >> (g() % 64));
}

}  // namespace
}  // namespace sis::test
