/*
 * Converts between an MzImage and the bytes of a DOS MZ executable, and builds the driver's own
 * executable. DriverImage fills an MzImage from the linked real-mode bytes and hands it to
 * WriteMz; ReadMz takes such bytes apart again and checks the header's sizes before it copies by
 * them. All header words go through Put16 and Get16, which fix the byte order as little-endian
 * whatever the host is.
 */
#include "host/image.h"

#include <cstddef>

#include "driver/driver.h"
#include "driver/frame/entry_table.h"
#include "driver/frame/image_layout.h"

namespace sis::host {

namespace {

constexpr uint16_t MzSignature = 0x5A4D;  // "MZ"
constexpr size_t MzHeaderFields = 0x1C;
constexpr size_t PageBytes = 512;

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t value) {
  if (v.size() < at + 2) v.resize(at + 2);
  v[at] = static_cast<uint8_t>(value);
  v[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Does no bounds check, so a caller must know that at + 1 is inside the vector; ReadMz tests the
// file size before its first read.
uint16_t Get16(const std::vector<uint8_t>& v, size_t at) { return static_cast<uint16_t>(v[at] | (v[at + 1] << 8)); }

// Rounds up, so 17 bytes take 2 paragraphs.
uint16_t Paragraphs(size_t bytes) { return static_cast<uint16_t>((bytes + 15) / 16); }

}  // namespace

std::vector<uint8_t> WriteMz(const MzImage& image) {
  size_t headerBytes = MzHeaderFields + 4 * image.relocations.size();
  uint16_t headerParagraphs = Paragraphs(headerBytes);
  // The header is padded to whole paragraphs because its size is stored in that unit: three
  // relocations need 28 + 12 = 40 bytes, so 48 are written.
  std::vector<uint8_t> out(static_cast<size_t>(headerParagraphs) * 16, 0);
  size_t fileBytes = out.size() + image.load.size();
  Put16(out, 0x00, MzSignature);
  // The size is stored as whole 512-byte pages plus the bytes used in the last one, where 0 means
  // a full page. 1000 bytes give 488 and 2 pages; 1024 give 0 and 2.
  Put16(out, 0x02, static_cast<uint16_t>(fileBytes % PageBytes));
  Put16(out, 0x04, static_cast<uint16_t>((fileBytes + PageBytes - 1) / PageBytes));
  Put16(out, 0x06, static_cast<uint16_t>(image.relocations.size()));
  Put16(out, 0x08, headerParagraphs);
  Put16(out, 0x0A, image.minExtraParagraphs);
  // The maximum equals the minimum, so DOS is asked for just this much memory rather than the
  // largest free block.
  Put16(out, 0x0C, image.minExtraParagraphs);
  Put16(out, 0x0E, image.initialSs);
  Put16(out, 0x10, image.initialSp);
  Put16(out, 0x12, 0);
  Put16(out, 0x14, image.initialIp);
  Put16(out, 0x16, image.initialCs);
  Put16(out, 0x18, static_cast<uint16_t>(MzHeaderFields));
  Put16(out, 0x1A, 0);
  for (size_t i = 0; i < image.relocations.size(); ++i) {
    Put16(out, MzHeaderFields + 4 * i, image.relocations[i].offset);
    Put16(out, MzHeaderFields + 4 * i + 2, image.relocations[i].segment);
  }
  out.insert(out.end(), image.load.begin(), image.load.end());
  return out;
}

std::optional<MzImage> ReadMz(const std::vector<uint8_t>& file, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<MzImage> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (file.size() < MzHeaderFields || Get16(file, 0) != MzSignature) return fail("not an MZ executable");
  uint16_t lastPage = Get16(file, 0x02), pages = Get16(file, 0x04);
  uint16_t relocCount = Get16(file, 0x06), headerParagraphs = Get16(file, 0x08);
  uint16_t relocAt = Get16(file, 0x18);
  if (pages == 0) return fail("MZ header gives no pages");
  // Undoes the page split of WriteMz: 2 pages with 488 in the last give 1024 - 24 = 1000.
  size_t fileBytes = static_cast<size_t>(pages) * PageBytes - (lastPage ? PageBytes - lastPage : 0);
  size_t headerBytes = static_cast<size_t>(headerParagraphs) * 16;
  // Bytes after fileBytes are accepted and ignored. The copy into img.load relies on this check
  // for its bounds.
  if (fileBytes > file.size() || headerBytes > fileBytes) return fail("MZ file is shorter than its header says");
  if (static_cast<size_t>(relocAt) + 4u * relocCount > headerBytes)
    return fail("MZ relocation table lies outside the header");
  MzImage img;
  img.load.assign(file.begin() + static_cast<ptrdiff_t>(headerBytes), file.begin() + static_cast<ptrdiff_t>(fileBytes));
  img.minExtraParagraphs = Get16(file, 0x0A);
  img.initialSs = Get16(file, 0x0E);
  img.initialSp = Get16(file, 0x10);
  img.initialIp = Get16(file, 0x14);
  img.initialCs = Get16(file, 0x16);
  for (uint16_t i = 0; i < relocCount; ++i) {
    FarPtr r{Get16(file, relocAt + 4u * i), Get16(file, relocAt + 4u * i + 2)};
    // Both bytes of the word to be patched must lie in the load image, hence the + 2.
    if (static_cast<size_t>(r.segment) * 16 + r.offset + 2 > img.load.size())
      return fail("MZ relocation points outside the load image");
    img.relocations.push_back(r);
  }
  return img;
}

extern const uint8_t RealModeImageBytes[];
extern const size_t RealModeImageSize;

// The linked real-mode driver is the code segment from offset 0 with the data
// segment on the paragraph its relocated constant names. The MZ header adds
// the three relocations and the memory the driver keeps beyond the file: its
// stack, up to ResidentSize.
std::vector<uint8_t> DriverImage() {
  namespace L = driver::layout;
  MzImage img;
  img.load.assign(RealModeImageBytes, RealModeImageBytes + RealModeImageSize);
  // The stored word counts paragraphs from the start of the image, as nothing has added a load
  // segment yet.
  uint16_t dataParagraph = Get16(img.load, L::DataSegmentWord);
  // A far pointer holds its offset first, so + 2 reaches the segment word that needs relocating.
  img.relocations = {
      FarPtr{static_cast<uint16_t>(L::DescriptionPointer + 2), 0},
      FarPtr{L::DataSegmentWord, 0},
      // The segment word of CurrentLineRoutine, the first field of the state.
      FarPtr{static_cast<uint16_t>(L::StateOffset + offsetof(driver::DriverState, CurrentLineRoutine) + 2),
             dataParagraph},
  };
  uint16_t resident = static_cast<uint16_t>(dataParagraph + L::ResidentDataBytes / 16 + L::ResidentExtraParagraphs);
  uint16_t loaded = Paragraphs(img.load.size());
  // The test keeps the unsigned subtraction from wrapping when the file already covers the
  // resident size.
  img.minExtraParagraphs = resident > loaded ? static_cast<uint16_t>(resident - loaded) : 0;
  return WriteMz(img);
}

}  // namespace sis::host
