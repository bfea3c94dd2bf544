#include "platform/pc.h"

#include <algorithm>
#include <cstring>

namespace sis::platform {

Pc::Pc() : ram_(new uint8_t[MemoryBytes]()), dos_(ram_.get(), &written_), bios_(adapter_) {}

namespace {
// Bytes from `a` (below 1 MB) on that are plain RAM, up to the window or the
// wrap: 0 in the window.
uint32_t PlainRun(uint32_t a) {
  if (a < Pc::WindowBase) return Pc::WindowBase - a;
  if (a - Pc::WindowBase < Pc::WindowBytes) return 0;
  return Pc::MemoryBytes - a;
}
}  // namespace

// Loaders and snapshots: a copy that touches the window behaves as CPU
// accesses would, a byte at a time through the bus (as does every byte with
// a watch set), and nothing reaches past 1 MB. Plain RAM goes in whole
// copies: the image a load copies is tens of kilobytes.
void Pc::copyIn(uint32_t linear, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size != 0) {
    const uint32_t a = linear & (MemoryBytes - 1);
    const size_t run = watch_ == nullptr ? std::min<size_t>(PlainRun(a), size) : 0;
    if (run == 0) {
      write8(linear, *p);
      ++linear, ++p, --size;
      continue;
    }
    std::memcpy(ram_.get() + a, p, run);
    written_.note(a, run);
    linear += static_cast<uint32_t>(run), p += run, size -= run;
  }
}

void Pc::copyOut(uint32_t linear, void* data, size_t size) const {
  auto* p = static_cast<uint8_t*>(data);
  while (size != 0) {
    const uint32_t a = linear & (MemoryBytes - 1);
    const size_t run = std::min<size_t>(PlainRun(a), size);
    if (run == 0) {
      // A snapshot must not load latches: the window reads back as the plane-0 byte.
      *p = adapter_.planeByte(0, adapter_.readBank() * Adapter::BankBytes + (a - WindowBase));
      ++linear, ++p, --size;
      continue;
    }
    std::memcpy(p, ram_.get() + a, run);
    linear += static_cast<uint32_t>(run), p += run, size -= run;
  }
}

}  // namespace sis::platform
