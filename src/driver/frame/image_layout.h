// The fixed layout of the driver image, the texts it carries and the
// LoadRequest block of the load handshake.
#pragma once

#include <cstdint>

namespace sis::driver {

namespace layout {
// The host relies on offsets 0 and 3; the rest follows from the sizes before it.
inline constexpr uint16_t InitJump = 0x0000;            // near jump to the DriverInit body
inline constexpr uint16_t DescriptionPointer = 0x0003;  // far pointer to DescriptionText
inline constexpr uint16_t LoadBanner = 0x0007;
inline constexpr uint16_t LoadBannerBytes = 80;
inline constexpr uint16_t ReturnStubs = 0x0057;
inline constexpr uint16_t ReturnStubsBytes = 28;
inline constexpr uint16_t EntryTable = 0x0073;
inline constexpr uint16_t EntryTableBytes = 104;
inline constexpr uint16_t DriverInitBody = 0x00DB;

// The paragraphs the driver keeps resident beyond its code: its data segment
// up to the last byte of the bitmap font, plus two.
inline constexpr uint16_t ResidentDataBytes = 0x2920;
inline constexpr uint16_t ResidentExtraParagraphs = 2;
}  // namespace layout

static_assert(layout::LoadBanner + layout::LoadBannerBytes == layout::ReturnStubs);
static_assert(layout::ReturnStubs + layout::ReturnStubsBytes == layout::EntryTable);
static_assert(layout::EntryTable + layout::EntryTableBytes == layout::DriverInitBody);

inline constexpr char DescriptionText[] = "SiS 20X 1280x1024 16 color";
inline constexpr char VersionText[] = "   X4.21a   26-JUL-93\r\n";
// One line of notice filling the 80 bytes, ending in CR LF and the "$" that
// DOS function 09h stops at.
inline constexpr char LoadBannerText[] =
    "SiS 20X 1280x1024 16 color display driver   X4.21a   26-JUL-93   now resident\r\n$";
static_assert(sizeof(LoadBannerText) - 1 == layout::LoadBannerBytes);

// The LoadRequest: 16-bit words in the host's memory.
namespace load_request {
inline constexpr uint16_t InterfaceLevel = 0;
inline constexpr uint16_t EntryTableOffset = 2;
inline constexpr uint16_t EntryTableSegment = 4;
inline constexpr uint16_t HostSignature = 6;
inline constexpr uint16_t ColorCount = 8;
inline constexpr uint16_t Bytes = 10;
}  // namespace load_request

inline constexpr uint16_t InterfaceLevelValue = 13;
inline constexpr uint16_t ColorCountValue = 16;
// The host does the resize and prints nothing itself.
inline constexpr uint16_t SignatureHostLoads = 0xA55A;
inline constexpr uint16_t SignatureDriverLoads = 0xA55B;

// Behind DriverInit's offset the code segment holds one eight-byte stub per
// slot (the offsets the EntryTable lists), then the relocated word that names
// the data segment. The data segment starts with the two texts; the driver's
// variables follow at a fixed offset.
namespace layout {
inline constexpr uint16_t StubBytes = 8;
inline constexpr uint16_t EntryStubs = DriverInitBody + StubBytes;
inline constexpr uint16_t DataSegmentWord = EntryStubs + StubBytes * 52;
inline constexpr uint16_t StateOffset = 0x0040;
// The stroke font is constant data too large for the data segment's budget,
// so it lives in the code segment at this offset and is read through CS.
inline constexpr uint16_t StrokeFontOffset = 0x0400;
}  // namespace layout

constexpr uint16_t EntryStubOffset(int slot) {
  return static_cast<uint16_t>(layout::EntryStubs + layout::StubBytes * slot);
}

}  // namespace sis::driver
