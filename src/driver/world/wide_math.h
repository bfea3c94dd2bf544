// 64-bit products and quotients of 32-bit world values. The real-mode image
// has no runtime library to call for them: a product is the processor's own
// 32 by 32 multiplication, a quotient is built from 32-bit pieces.
#pragma once

#include <cstdint>

namespace sis::driver {

// The exact product.
int64_t MultiplyS32(int32_t a, int32_t b);

// The quotient truncated toward zero. A divisor of 0 gives 0, and the one
// quotient beyond 64 bits (INT64_MIN by -1) wraps to INT64_MIN, so no input
// can trap.
int64_t DivideS64ByS32(int64_t n, int32_t divisor);

// The largest s with s * s <= n, two ways (the tests hold them equal): by
// bit pairs, in 64-bit steps, whose branches follow the smooth inputs of a
// figure's rows on a 64-bit processor; and by Newton's steps, each one 64 by
// 32-bit division, a single instruction on a 32-bit processor, where each
// 64-bit step is several. Each build takes its own.
uint32_t SquareRootByBitPairs(uint64_t n);
uint32_t SquareRootByNewton(uint64_t n);
inline uint32_t SquareRootU64(uint64_t n) {
#if defined(SIS_REAL_MODE)
  return SquareRootByNewton(n);
#else
  return SquareRootByBitPairs(n);
#endif
}

// The quotient rounded toward minus infinity, for a positive divisor that
// fits in 32 bits; the same input rules as DivideS64ByS32.
int64_t FloorDivideS64ByS32(int64_t n, int32_t divisor);

// The low 32 bits of a 32-bit sum or difference, wrapping as the world
// arithmetic does.
inline int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace sis::driver
