// The few runtime routines the compiler may call in a freestanding build.
#include <cstddef>
#include <cstdint>

extern "C" {

// Copies upward, so overlapping ranges need memmove instead.
void* memcpy(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  const auto* s = static_cast<const uint8_t*>(from);
  while (n--) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  const auto* s = static_cast<const uint8_t*>(from);
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    // Copying down from the end reads each overlapping source byte before it is overwritten: 3
    // bytes moved from offset 0 to 1 are written at 3, 2, 1.
    d += n;
    s += n;
    while (n--) *--d = *--s;
  }
  return to;
}

void* memset(void* to, int value, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  while (n--) *d++ = static_cast<uint8_t>(value);
  return to;
}

int memcmp(const void* a, const void* b, size_t n) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  // Bytes compare unsigned, so 0x80 ranks above 0x7F; a zero n gives 0.
  for (; n; --n, ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}
}
