// The video BIOS: mode set, cursor position, active page, mode query.
// It starts in text mode 3, page 0. Mode 0x39 is the adapter's planar
// 1280 x 1024 mode; every other mode is a text mode as far as the adapter is
// concerned. A mode set does not clear video memory (as with bit 7 of AL set),
// so what a driver clears is what it clears itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::platform {

class Adapter;

namespace biosfn {
inline constexpr uint8_t SetMode = 0x00;
inline constexpr uint8_t SetCursor = 0x02;
inline constexpr uint8_t SelectPage = 0x05;
inline constexpr uint8_t GetMode = 0x0F;
}  // namespace biosfn

class VideoBios {
 public:
  static constexpr uint8_t TextMode = 0x03;
  static constexpr uint8_t PlanarMode = 0x39;
  static constexpr int Pages = 8;

  struct Cursor {
    uint8_t row = 0, column = 0;
    friend bool operator==(const Cursor&, const Cursor&) = default;
  };

  explicit VideoBios(Adapter& adapter) : adapter_(adapter) {}

  // INT 10h with AH selecting the function; unknown functions change nothing.
  void call(Regs& r);

  uint8_t mode() const { return mode_; }
  uint8_t page() const { return page_; }
  bool planar() const { return mode_ == PlanarMode; }
  Cursor cursor(int page) const { return cursors_[static_cast<std::size_t>(page) % Pages]; }
  uint32_t callCount() const { return calls_; }
  uint32_t modeSets() const { return modeSets_; }

 private:
  Adapter& adapter_;
  uint8_t mode_ = TextMode;
  uint8_t page_ = 0;
  std::array<Cursor, Pages> cursors_{};
  uint32_t calls_ = 0;
  uint32_t modeSets_ = 0;
};

}  // namespace sis::platform
