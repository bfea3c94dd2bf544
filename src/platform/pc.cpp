#include "platform/pc.h"

#include <cstring>

namespace sis::platform {

Pc::Pc() : ram_(new uint8_t[MemoryBytes]()), dos_(ram_.get()), bios_(adapter_) {}

// Loaders and snapshots go byte by byte through the bus, so a copy that touches
// the window behaves as CPU accesses would and nothing reaches past 1 MB.
void Pc::copyIn(uint32_t linear, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) write8(static_cast<uint32_t>(linear + i), p[i]);
}

void Pc::copyOut(uint32_t linear, void* data, size_t size) const {
  auto* p = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    uint32_t a = static_cast<uint32_t>(linear + i) & (MemoryBytes - 1);
    // A snapshot must not load latches: the window reads back as the plane-0 byte.
    p[i] = (a - WindowBase < WindowBytes)
               ? adapter_.planeByte(0, adapter_.readBank() * Adapter::BankBytes + (a - WindowBase))
               : ram_[a];
  }
}

}  // namespace sis::platform
