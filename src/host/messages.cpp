#include "host/messages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace sis::host {
namespace {

// The length of the valid UTF-8 sequence at text[pos], or 0 when the byte there
// does not start one (a stray continuation byte, an overlong form, a surrogate,
// a code point above U+10FFFF or a sequence cut short).
size_t Utf8Length(std::string_view text, size_t pos) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(text[pos + i]); };
  uint8_t lead = at(0);
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

// Valid sequences a terminal acts on or does not show.
bool Hidden(std::string_view sequence) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(sequence[i]); };
  if (sequence.size() == 2) return b(0) == 0xC2 && b(1) <= 0x9F;  // U+0080 to U+009F
  if (sequence.size() != 3) return false;
  if (b(0) == 0xEF) return b(1) == 0xBB && b(2) == 0xBF;  // U+FEFF
  if (b(0) != 0xE2) return false;
  if (b(1) == 0x80) return (b(2) >= 0x8B && b(2) <= 0x8F) || (b(2) >= 0xA8 && b(2) <= 0xAE);  // U+200B-F, U+2028-E
  if (b(1) == 0x81) return b(2) == 0xA0 || (b(2) >= 0xA6 && b(2) <= 0xA9);                    // U+2060, U+2066-9
  return false;
}

void AppendHex(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
    out += hex;
  }
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Edits between a and b ignoring case, counting a swap of neighbours as one.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string MessageText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    auto c = static_cast<uint8_t>(bytes[pos]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) {
        AppendHex(out, bytes.substr(pos, 1));
      } else {
        out += static_cast<char>(c);
      }
      ++pos;
      continue;
    }
    size_t length = Utf8Length(bytes, pos);
    std::string_view sequence = bytes.substr(pos, length == 0 ? 1 : length);
    if (length == 0 || Hidden(sequence)) {
      AppendHex(out, sequence);
    } else {
      out += sequence;
    }
    pos += sequence.size();
  }
  return out;
}

std::string_view NearestName(std::string_view name, std::span<const std::string_view> names) {
  for (std::string_view n : names) {
    if (EqualIgnoringCase(name, n)) return n;
  }
  size_t allowed = name.size() <= 4 ? 1 : name.size() <= 8 ? 2 : 3;
  std::string_view best;
  size_t bestDistance = allowed + 1;
  for (std::string_view n : names) {
    // The lengths alone differ by more edits than allowed.
    if (std::max(name.size(), n.size()) - std::min(name.size(), n.size()) > allowed) continue;
    size_t distance = EditDistance(name, n);
    if (distance < bestDistance) {
      best = n;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace sis::host
