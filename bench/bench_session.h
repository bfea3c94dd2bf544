// What every benchmark starts from: the driver loaded, graphics mode open and
// a clip window over the whole screen at scale 1, origin (0, 0), and entries
// called by name or slot with their words in push order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "driver/frame/entry_table.h"
#include "host/host.h"

namespace sis::bench {

inline int SlotOf(std::string_view name) {
  for (const auto& e : driver::EntryTable)
    if (name == e.name) return e.slot;
  return -1;
}

// Each benchmark runs once on each engine, named .../<engine>.
struct EngineChoice {
  const char* name;
  host::EngineKind kind;
};
inline constexpr EngineChoice Engines[] = {{"native", host::EngineKind::Native}, {"x86", host::EngineKind::X86}};

class Session {
 public:
  explicit Session(host::EngineKind engine, uint16_t maxScale = 1) : host(engine) {
    host.driverInit();
    host.resetScratch();
    FarPtr band = host.alloc(2), status = host.alloc(2);
    call(SlotOf("OpenGraphics"), {band.segment, band.offset, maxScale, status.segment, status.offset});
    call(SlotOf("SetClipWindow"), {0, 0, 1279, 1023});
    call(SlotOf("SetOrigin"), {0, 0});
  }

  void call(int slot, std::initializer_list<long> words) {
    buffer.clear();
    for (long v : words) buffer.push_back(static_cast<uint16_t>(v));
    host.call(slot, buffer);
  }
  void call(std::string_view name, std::initializer_list<long> words) { call(SlotOf(name), words); }
  // The world entries: dwords pushed high word first, then plain words.
  void world(int slot, std::initializer_list<int32_t> dwords, std::initializer_list<uint16_t> tail = {}) {
    buffer.clear();
    for (int32_t v : dwords) {
      buffer.push_back(static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16));
      buffer.push_back(static_cast<uint16_t>(v));
    }
    for (uint16_t v : tail) buffer.push_back(v);
    host.call(slot, buffer);
  }

  host::Host host;
  std::vector<uint16_t> buffer;
};

}  // namespace sis::bench
