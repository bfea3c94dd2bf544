// The C++ side of the real-mode frame: the driver's data segment and the one
// routine every entry frame calls.
#include <array>
#include <cstdint>

#include "driver/driver.h"
#include "driver/frame/driver_init.h"
#include "driver/frame/entries.h"
#include "driver/frame/entry_table.h"
#include "driver/frame/image_layout.h"

namespace sis::driver {
namespace {

template <size_t N>
constexpr void CopyText(char* to, const char (&from)[N]) {
  for (size_t i = 0; i < N; ++i) to[i] = from[i];
}

struct DataSegmentTexts {
  char description[sizeof(DescriptionText)];
  char version[sizeof(VersionText)];
};

constexpr DataSegmentTexts MakeTexts() {
  DataSegmentTexts t{};
  CopyText(t.description, DescriptionText);
  CopyText(t.version, VersionText);
  return t;
}

constexpr std::array<char, layout::LoadBannerBytes> MakeBanner() {
  std::array<char, layout::LoadBannerBytes> b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = LoadBannerText[i];
  return b;
}

constexpr std::array<uint8_t, EntryCount + 1> MakeEntryBytes() {
  std::array<uint8_t, EntryCount + 1> b{};
  for (int n = 0; n < EntryCount; ++n) b[static_cast<size_t>(n)] = EntryTable[static_cast<size_t>(n)].bytes;
  b[EntryCount] = 4;  // DriverInit: the far pointer to the LoadRequest
  return b;
}

}  // namespace

// The data segment starts with the two texts, so the far pointer at offset 3
// of the image names offset 0 of the data segment.
[[gnu::section(".data.texts"), gnu::used]] constexpr DataSegmentTexts Texts = MakeTexts();

// The notice DriverInit prints, at its fixed place in the code segment.
[[gnu::section(".frame.banner"), gnu::used]] constexpr std::array<char, layout::LoadBannerBytes> Banner = MakeBanner();

// The driver's variables, at their fixed place in the data segment, with the
// values the image stores.
[[gnu::section(".data.state")]] constinit Driver TheDriver{};

}  // namespace sis::driver

// Bytes each slot removes, read by the frame through CS to pick its far
// return before it has loaded DS.
extern "C" [[gnu::used, gnu::section(".text.entry_bytes")]] constexpr std::array<uint8_t, sis::driver::EntryCount + 1>
    SisEntryBytes = sis::driver::MakeEntryBytes();

// Called by every entry frame on the driver's own stack with DS = ES = SS =
// the data segment; args is the far address of the host's argument words.
extern "C" [[gnu::regparm(3), gnu::used]] uint32_t SisEntry(uint32_t slot, uint32_t argsOffset, uint32_t argsSegment) {
  using namespace sis::driver;
  sis::FarPtr args{static_cast<uint16_t>(argsOffset), static_cast<uint16_t>(argsSegment)};
  if (slot == EntryCount) {
    sis::FarPtr request{TheDriver.m.read16(args),
                        TheDriver.m.read16(sis::FarPtr{static_cast<uint16_t>(args.offset + 2), args.segment})};
    return DriverInit(TheDriver, request);
  }
  EntryResult r = CallEntry(TheDriver, static_cast<uint8_t>(slot), args);
  return r.ax | (static_cast<uint32_t>(r.dx) << 16);
}
