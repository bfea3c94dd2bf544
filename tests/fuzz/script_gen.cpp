/*
 * Writes random script lines and mutates whole scripts line by line. RandomLines picks an entry
 * from the driver's table, or now and then a fixed sequence, and Call writes its name and the
 * arguments the harness leaves to the script. Argument chooses values by kind and name, mixing
 * plausible ones with those of RandomWord and RandomDword. MutateScript splits a script, applies
 * one change and joins the lines up to a byte limit. The caller's Random is the state they share,
 * and each draw advances it.
 */
#include "script_gen.h"

#include <array>
#include <cctype>
#include <string_view>

#include "driver/frame/entry_table.h"
#include "host/script.h"

namespace sis::fuzz {
namespace {

using driver::ArgKind;

constexpr std::array<int32_t, 30> EdgeWords = {0,    1,    -1,   2,    7,     8,     9,     15,     16,     100,
                                               159,  160,  255,  256,  511,   512,   639,   640,    1023,   1024,
                                               1272, 1279, 1280, 4096, 16384, 32766, 32767, -32768, -32767, 65535};

// 64 bits wide because the list holds signed and unsigned extremes: -1 and 4294967295 are the same
// 32 bits written two ways.
constexpr std::array<int64_t, 18> EdgeDwords = {
    0,          1,        -1,     2,       10,       1000,       65535,
    65536,      131071,   131072, 1000000, 16777216, 2147483647, -2147483647LL - 1,
    4294967295, -1000000, 12800,  10240};

// Words for a drawing call: mostly on or near the screen, so calls draw.
std::string ScreenWord(Random& r) {
  // The axis is not known here, so an x may get a value from the height's range and the reverse.
  // The third case spans -1000 to 1999, off the screen on both sides.
  switch (r.below(4)) {
    case 0: return std::to_string(static_cast<int32_t>(r.below(1280)));
    case 1: return std::to_string(static_cast<int32_t>(r.below(1024)));
    case 2: return std::to_string(static_cast<int32_t>(r.below(3000)) - 1000);
    default: return RandomWord(r);
  }
}

std::string HexByte(uint8_t b) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return std::string{digits[b >> 4], digits[b & 15]};
}

std::string RandomBlock(Random& r, uint32_t maxBytes) {
  uint32_t n = r.chance(10) ? maxBytes : r.below(maxBytes + 1);
  std::string s = "[";
  for (uint32_t i = 0; i < n; ++i) s += (i ? " " : "") + HexByte(static_cast<uint8_t>(r.chance(30) ? 0xFF : r.next()));
  return s + "]";
}

std::string RandomString(Random& r, uint32_t maxBytes) {
  if (r.chance(20)) return RandomBlock(r, maxBytes);
  uint32_t n = r.chance(10) ? maxBytes : r.below(40);
  std::string bytes;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t k = r.below(10);
    // Seven bytes in ten run from 'A' to 'z' (65 + 57 = 122), two are arbitrary and one is 0x80 to
    // 0x9F.
    bytes += static_cast<char>(k < 7 ? 'A' + r.below(58) : k < 9 ? r.below(256) : 0x80 + r.below(0x20));
  }
  // The bytes can include a quote or a newline, which unescaped would end the string or split the
  // line.
  return "\"" + host::EscapeText(bytes) + "\"";
}

std::string Argument(Random& r, const driver::EntrySlot& e, int index) {
  const driver::ArgInfo& a = e.args[static_cast<size_t>(index)];
  // The ranges below are chosen by the argument's name in the entry table, so a renamed argument
  // silently falls through to the coordinate case at the end.
  std::string_view name = a.name;
  if (a.kind == ArgKind::Far) {
    if (e.slot == driver::slot::DrawBitmapRel) return RandomBlock(r, 600);
    // 255 is the most a one-byte count can hold; other strings may run to 300.
    bool counted = std::string_view(e.name).starts_with("Counted");
    return RandomString(r, counted ? 255 : 300);
  }
  if (a.kind == ArgKind::Dword) {
    if (r.chance(40)) return RandomDword(r);
    return std::to_string(static_cast<int32_t>(r.below(20000)) - 2000);
  }
  if (name == "color") return r.chance(80) ? std::to_string(r.below(16)) : RandomWord(r);
  if (name == "maxscale" || name == "scale") return r.chance(60) ? std::to_string(1 + r.below(12)) : RandomWord(r);
  if (name == "fill" || name == "show" || name == "style" || name == "kind" || name == "orientation")
    return r.chance(80) ? std::to_string(r.below(8)) : RandomWord(r);
  if (name == "pitch" || name == "size" || name == "limit")
    return r.chance(70) ? std::to_string(1 + r.below(30)) : RandomWord(r);
  if (name == "r" || name == "w" || name == "rx" || name == "ry")
    return r.chance(70) ? std::to_string(r.below(700)) : RandomWord(r);
  // ScreenWord itself turns to RandomWord one time in four, so about 52% of these values (0.70 *
  // 0.75) are aimed at the screen.
  return r.chance(70) ? ScreenWord(r) : RandomWord(r);
}

// In a long run, pitches and radii that keep every call's work near the
// screen's size: a dot grid walks every dot of the clip window, on the screen
// or not (pitch 16 over a window of 32,000 by 27,000 units is 3.5 million
// dots), and a filled circle of radius 32,767 every row of it, up to 230
// million accesses a call. A pitch of 256 or more keeps a grid below 65,536
// dots whatever the window.
std::string LongRunArgument(Random& r, const driver::EntrySlot& e, int index) {
  std::string_view name = e.args[static_cast<size_t>(index)].name;
  // No share goes to RandomWord here: a single edge value such as 1 would undo the limit on the
  // work.
  if (name == "pitch") return std::to_string(256 + r.below(256));
  if (name == "r" || name == "w" || name == "rx" || name == "ry") return std::to_string(r.below(2000));
  return Argument(r, e, index);
}

std::string Call(Random& r, const driver::EntrySlot& e, bool longRun) {
  std::string line = e.name;
  for (int i = 0; i < e.argCount; ++i) {
    if (host::HarnessSuppliesArg(e, i)) continue;
    line += " " + (longRun ? LongRunArgument(r, e, i) : Argument(r, e, i));
  }
  return line + "\n";
}

// The slot number is also the table index, and n must be below EntryCount.
const driver::EntrySlot& Slot(uint8_t n) { return driver::EntryTable[n]; }

// Closes and releases have to be left out together with the opens: after a lone CloseGraphics
// nothing later in a long run would enter graphics mode again.
bool Heavy(uint8_t slot) {
  using namespace driver::slot;
  return slot == WorldLine || slot == WorldCircle || slot == WorldQuarterArc || slot == OpenGraphics ||
         slot == CloseGraphics || slot == AllocateResources || slot == ReleaseResources || slot == ShowDriverInfo;
}

// A final newline adds no empty line, so "a\nb" and "a\nb\n" both give two lines; empty lines in
// between are kept.
std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string::npos) end = s.size();
    lines.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Replaces one integer of the line (a run of digits, with its sign) by an edge value.
std::string ReplaceInteger(const std::string& line, Random& r) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t i = 0; i < line.size();) {
    // A number starts the line or follows a space, so digits inside a name do not count. Quotes
    // and brackets are not recognised, so numbers in a text or a byte block can be replaced too.
    bool start =
        (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '-') && (i == 0 || line[i - 1] == ' ');
    if (!start) {
      ++i;
      continue;
    }
    // Letters are taken along, so 0xFF is replaced whole and not just its leading 0.
    size_t j = i + 1;
    while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])))) ++j;
    spans.emplace_back(i, j - i);
    i = j;
  }
  if (spans.empty()) return line;
  auto [at, len] = spans[r.below(static_cast<uint32_t>(spans.size()))];
  std::string value = r.chance(50) ? RandomWord(r) : r.chance(50) ? RandomDword(r) : std::to_string(r.below(2000));
  return line.substr(0, at) + value + line.substr(at + len);
}

}  // namespace

std::string RandomWord(Random& r) {
  if (r.chance(75)) return std::to_string(EdgeWords[r.below(EdgeWords.size())]);
  return std::to_string(static_cast<int32_t>(r.below(65536)) - 32768);
}

std::string RandomDword(Random& r) {
  if (r.chance(75)) return std::to_string(EdgeDwords[r.below(EdgeDwords.size())]);
  return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(r.next())));
}

std::string RandomLines(Random& r, const GenOptions& options) {
  using namespace driver::slot;
  uint32_t k = r.below(100);
  // Eight draws in a hundred give these fixed sequences, the rest a random entry. A long run skips
  // them, since they include opens.
  if (!options.longRun) {
    if (k < 3) return "OpenGraphics " + std::to_string(r.chance(50) ? 1 : 1 + r.below(100)) + "\n";
    if (k < 4) return "SetXorMode\n";
    if (k < 6) {  // the cursor shown and hidden again
      std::string show = "PlaceCursor 1 " + ScreenWord(r) + " " + ScreenWord(r) + "\n";
      return show + (r.chance(50) ? show : "") + "PlaceCursor 0 0 0\n";
    }
    if (k < 7)
      return "SaveRect " + ScreenWord(r) + " " + ScreenWord(r) + " " + ScreenWord(r) + " " + ScreenWord(r) +
             "\nRestoreRect\n";
    if (k < 8) return "DriverInit " + RandomWord(r) + "\n";
  }
  // Draws again until the slot is allowed, which ends because some entries are not Heavy.
  for (;;) {
    uint8_t slot = static_cast<uint8_t>(r.below(driver::EntryCount));
    if (options.longRun && Heavy(slot)) continue;
    return Call(r, Slot(slot), options.longRun);
  }
}

std::string MutateScript(const std::string& script, Random& r, size_t maxBytes) {
  std::vector<std::string> lines = SplitLines(script);
  uint32_t op = r.below(100);
  size_t n = lines.size();
  // An empty script can only grow: the other branches index a line, and below(0) returns 0, which
  // would be out of range.
  if (op < 40 || n == 0) {
    size_t at = r.below(static_cast<uint32_t>(n + 1));
    std::string add = RandomLines(r);
    // The join below adds the newline back. A sequence keeps its inner newlines and goes in as one
    // element, so its lines stay adjacent.
    if (add.back() == '\n') add.pop_back();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), add);
  } else if (op < 60) {
    size_t at = r.below(static_cast<uint32_t>(n));
    lines[at] = ReplaceInteger(lines[at], r);
  } else if (op < 75) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r.below(static_cast<uint32_t>(n))));
  } else if (op < 85) {
    size_t a = r.below(static_cast<uint32_t>(n)), b = r.below(static_cast<uint32_t>(n));
    std::swap(lines[a], lines[b]);
  } else {
    size_t at = r.below(static_cast<uint32_t>(n));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]);
  }
  std::string out;
  for (const std::string& l : lines) {
    // Stops at the first line that does not fit, so the result is a run of whole lines from the
    // start. With maxBytes 10, lines of 4 and 6 characters give only the first (5 + 7 = 12). The
    // custom mutator copies the result into its buffer relying on this limit.
    if (out.size() + l.size() + 1 > maxBytes) break;
    out += l + "\n";
  }
  return out;
}

}  // namespace sis::fuzz
