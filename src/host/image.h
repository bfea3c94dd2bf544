// The driver image as a DOS MZ executable: the writer that builds it from the
// driver's fixed layout and initial state, and the reader a loader uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_types.h"

namespace sis::host {

struct MzImage {
  std::vector<uint8_t> load;        // the load image (everything after the header)
  std::vector<FarPtr> relocations;  // segment words to which the load segment is added
  uint16_t minExtraParagraphs = 0;  // memory the image needs beyond its load image
  uint16_t initialCs = 0, initialIp = 0;
  uint16_t initialSs = 0, initialSp = 0;
};

// Writes an MZ executable: header, relocation table, load image.
std::vector<uint8_t> WriteMz(const MzImage& image);
// Reads one; nullopt with a reason in *error when the bytes are not a usable MZ file.
std::optional<MzImage> ReadMz(const std::vector<uint8_t>& file, std::string* error);

// The driver image of this build, as `sis20x image` writes it.
std::vector<uint8_t> DriverImage();

}  // namespace sis::host
