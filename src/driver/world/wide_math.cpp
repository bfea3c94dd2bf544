#include "driver/world/wide_math.h"

namespace sis::driver {

namespace {

uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }
uint64_t Magnitude(int64_t v) { return v < 0 ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// The processor's own 32 by 32 multiplication, 64 bits wide: one
// instruction on a 32-bit processor, with no runtime library.
uint64_t MultiplyU32(uint32_t a, uint32_t b) { return static_cast<uint64_t>(a) * b; }

// The processor's own 64 by 32-bit division, for a quotient that fits in
// 32 bits (hi below the divisor): one instruction on a 32-bit processor.
uint32_t DivideFitting(uint32_t hi, uint32_t lo, uint32_t divisor) {
#if defined(__i386__) || defined(__x86_64__)
  uint32_t q, r;
  asm("divl %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(divisor) : "cc");
  return q;
#else
  return static_cast<uint32_t>(((static_cast<uint64_t>(hi) << 32) | lo) / divisor);
#endif
}

uint64_t DivideU64ByU32(uint64_t n, uint32_t divisor) {
  if (static_cast<uint32_t>(n >> 32) == 0) return static_cast<uint32_t>(n) / divisor;
  if (divisor <= 0xFFFFu) {
    // Long division in 16-bit digits: the remainder stays below the divisor,
    // so every partial dividend fits in 32 bits.
    uint64_t q = 0;
    uint32_t rem = 0;
    for (int shift = 48; shift >= 0; shift -= 16) {
      uint32_t part = (rem << 16) | static_cast<uint32_t>((n >> shift) & 0xFFFFu);
      q = (q << 16) | (part / divisor);
      rem = part % divisor;
    }
    return q;
  }
  // Shift and subtract, one quotient bit a step. rem stays below 2^32, but
  // shifted up it needs 33 bits, so it is kept in 64.
  uint64_t q = 0, rem = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rem = (rem << 1) | ((n >> bit) & 1u);
    q <<= 1;
    if (rem >= divisor) {
      rem -= divisor;
      q |= 1u;
    }
  }
  return q;
}

}  // namespace

int64_t MultiplyS32(int32_t a, int32_t b) {
  uint64_t p = MultiplyU32(Magnitude(a), Magnitude(b));
  return static_cast<int64_t>((a < 0) != (b < 0) ? 0u - p : p);
}

int64_t DivideS64ByS32(int64_t n, int32_t divisor) {
  // The common case, a 32-bit dividend over a positive divisor, is one
  // division on a 32-bit processor.
  if (divisor > 0 && static_cast<uint64_t>(n) <= 0x7FFFFFFFu)
    return static_cast<uint32_t>(n) / static_cast<uint32_t>(divisor);
  if (divisor == 0) return 0;
  uint64_t q = DivideU64ByU32(Magnitude(n), Magnitude(divisor));
  return static_cast<int64_t>((n < 0) != (divisor < 0) ? 0u - q : q);
}

uint32_t SquareRootByBitPairs(uint64_t n) {
  uint64_t root = 0, bit = uint64_t{1} << 62;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<uint32_t>(root);
}

uint32_t SquareRootByNewton(uint64_t n) {
  const uint32_t hi = static_cast<uint32_t>(n >> 32), lo = static_cast<uint32_t>(n);
  // From (2^32 - 2)^2 on the root is 2^32 - 2 or 2^32 - 1, where a step's
  // quotient could need 33 bits.
  if (hi >= 0xFFFFFFFEu) return hi == 0xFFFFFFFFu || lo != 0 ? 0xFFFFFFFFu : 0xFFFFFFFEu;
  if (hi == 0 && lo < 2) return lo;
  // The length of n by halves, on the 32-bit half that holds its highest
  // bit; 2^ceil(length / 2) is then above the root.
  uint32_t v = hi != 0 ? hi : lo;
  int length = hi != 0 ? 33 : 1;
  for (int step = 16; step != 0; step >>= 1)
    if ((v >> step) != 0) {
      v >>= step;
      length += step;
    }
  uint32_t x = length >= 63 ? 0xFFFFFFFFu : 1u << ((length + 1) >> 1);
  // Newton's steps from above fall to the root and stop there. x stays at
  // least the root, which is above hi, so each quotient fits in 32 bits.
  for (;;) {
    const uint32_t q = DivideFitting(hi, lo, x);
    const uint32_t next = (x >> 1) + (q >> 1) + (x & q & 1u);
    if (next >= x) return x;
    x = next;
  }
}

int64_t FloorDivideS64ByS32(int64_t n, int32_t divisor) {
  int64_t q = DivideS64ByS32(n, divisor);
  // Truncation rounded a negative quotient up when something was left over.
  if (divisor > 0 && n < 0 && static_cast<uint64_t>(q) * static_cast<uint32_t>(divisor) != static_cast<uint64_t>(n))
    --q;
  return q;
}

}  // namespace sis::driver
