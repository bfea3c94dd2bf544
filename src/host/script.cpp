#include "host/script.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <istream>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <type_traits>

#include "host/files.h"
#include "host/host.h"
#include "host/messages.h"
#include "host/png.h"
#include "host/state_json.h"

namespace sis::host {
namespace {

using driver::ArgKind;
using driver::EntrySlot;
using driver::ResultKind;

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// What each byte is to the lexer, looked up once a character on the plain-call
// path: a space, the end of a word (a space or '#'), or the start of a string
// or a byte block.
namespace char_class {
inline constexpr uint8_t Space = 1, EndsWord = 2, OpensToken = 4;
}
constexpr std::array<uint8_t, 256> CharClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    if (IsSpace(ch)) t[static_cast<size_t>(c)] = char_class::Space | char_class::EndsWord;
    if (ch == '#') t[static_cast<size_t>(c)] = char_class::EndsWord;
    if (ch == '"' || ch == '[') t[static_cast<size_t>(c)] = char_class::OpensToken;
  }
  return t;
}();
inline uint8_t ClassOf(char c) { return CharClasses[static_cast<uint8_t>(c)]; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal digits eight bytes at a time, where a line has bytes to spare after
// its end: how many of the eight bytes at the start are digits, and the value
// of the first n of them (1 to 8). Eight bytes are little-endian words here.
constexpr bool ReadsEightAtOnce = std::endian::native == std::endian::little;
inline uint64_t EightBytes(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
constexpr size_t LeadingDigits(uint64_t w) {
  // A byte is a digit when its high nibble is 3 both as it is and with 6 added;
  // a carry out of a byte only reaches the bytes after the first non-digit.
  const uint64_t x = ((w & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) |
                     (((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull);
  return x == 0 ? 8 : static_cast<size_t>(std::countr_zero(x)) / 8;
}
constexpr uint32_t DigitsValue(uint64_t w, size_t n) {
  // The n digits moved to the top, with zeros before them as leading digits,
  // then pairs, fours and eights of digits combined.
  uint64_t d = (w - 0x3030303030303030ull) << (8 * (8 - n));
  d = (d & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
  d = (d & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
  return static_cast<uint32_t>((d & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32);
}
static_assert(LeadingDigits(0x2033323120202020ull) == 0 && LeadingDigits(0x2020203433323136ull) == 5 &&
              DigitsValue(0x2020203433323136ull, 5) == 61234 && DigitsValue(0x3837363534333231ull, 8) == 12345678);

enum class Parsed : uint8_t { Ok, NotInteger, OutOfRange };

// The rule of ParseInteger without its messages, for the plain-call path.
Parsed ParseIntegerValue(std::string_view word, int64_t min, int64_t max, int64_t& value) {
  // Short decimal words, nearly every word a script has, take the short way.
  if (!word.empty() && word.size() <= 9 && word[0] != '0') {
    int64_t v = 0;
    size_t i = 0;
    for (; i < word.size() && static_cast<unsigned>(word[i] - '0') <= 9u; ++i) v = v * 10 + (word[i] - '0');
    if (i == word.size()) {
      value = v;
      return value < min || value > max ? Parsed::OutOfRange : Parsed::Ok;
    }
  }
  std::string_view digits = word;
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return Parsed::NotInteger;
  // Beyond this the value is out of every range a script uses; stop before it can overflow.
  constexpr uint64_t Ceiling = uint64_t{1} << 40;
  uint64_t magnitude = 0;
  for (char c : digits) {
    int d = HexDigit(c);
    if (d < 0 || d >= base) return Parsed::NotInteger;
    if (magnitude < Ceiling) magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  value = magnitude >= Ceiling ? (negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max())
                               : (negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
  return value < min || value > max ? Parsed::OutOfRange : Parsed::Ok;
}

std::string Hex4(uint16_t v) { return Hex4Text(v); }

std::string FarText(FarPtr p) { return Hex4(p.segment) + ":" + Hex4(p.offset); }

// The same forms appended to a line without a string of their own.
std::string& AppendDecimal(std::string& line, int value) {
  char digits[12];
  auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  return line.append(digits, static_cast<size_t>(end - digits));
}
std::string& AppendHex4(std::string& line, uint16_t value) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  const char text[4] = {Digits[value >> 12], Digits[(value >> 8) & 15], Digits[(value >> 4) & 15], Digits[value & 15]};
  return line.append(text, sizeof text);
}

std::string Plural(int n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// A string token from the opening quote at line[pos]; pos ends past the closing quote.
Token LexString(std::string_view line, size_t& pos) {
  Token t{TokenKind::String, {}, {}};
  ++pos;
  while (true) {
    if (pos >= line.size()) throw ScriptError("string is not closed");
    char c = line[pos++];
    if (c == '"') return t;
    if (c != '\\') {
      t.text += c;
      continue;
    }
    if (pos >= line.size()) throw ScriptError("string is not closed");
    char e = line[pos++];
    switch (e) {
      case '"': t.text += '"'; break;
      case '\\': t.text += '\\'; break;
      case 'r': t.text += '\r'; break;
      case 'n': t.text += '\n'; break;
      case 't': t.text += '\t'; break;
      case 'x': {
        int hi = pos < line.size() ? HexDigit(line[pos]) : -1;
        int lo = pos + 1 < line.size() ? HexDigit(line[pos + 1]) : -1;
        if (hi < 0 || lo < 0) throw ScriptError("\\x in a string needs two hexadecimal digits");
        t.text += static_cast<char>(hi * 16 + lo);
        pos += 2;
        break;
      }
      default: throw ScriptError(std::string("unknown escape \\") + e + " in a string");
    }
  }
}

// A byte block from the '[' at line[pos]; pos ends past the ']'.
Token LexBytes(std::string_view line, size_t& pos) {
  Token t{TokenKind::Bytes, {}, {}};
  ++pos;
  while (true) {
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] == '#') throw ScriptError("byte block is not closed");
    if (line[pos] == ']') {
      ++pos;
      return t;
    }
    size_t start = pos;
    while (pos < line.size() && !IsSpace(line[pos]) && line[pos] != ']' && line[pos] != '#') ++pos;
    std::string_view item = line.substr(start, pos - start);
    bool ok = item.size() <= 2 && std::all_of(item.begin(), item.end(), [](char c) { return HexDigit(c) >= 0; });
    if (!ok) throw ScriptError("\"" + std::string(item) + "\" in a byte block is not a hexadecimal byte");
    int value = 0;
    for (char c : item) value = value * 16 + HexDigit(c);
    t.bytes.push_back(static_cast<uint8_t>(value));
  }
}

// How the harness fills in each far pointer of an entry.
enum class FarRole : uint8_t {
  ZeroTerminatedText,  // script string, stored with a zero byte after it (a byte block as written)
  CountedText,         // script string, stored after a count byte (a byte block as written)
  Image,               // script byte block
  BandSegment,         // result word, 0 before the call
  StatusByte,          // result byte, 0xEE before the call
  ResultWord,          // result word, 0 before the call
  BandDescriptor,      // three result words, 0 before the call
};

constexpr uint8_t StatusBeforeCall = 0xEE;
constexpr int CountedTextMax = 255;
constexpr int DescriptorWords = 3;

FarRole RoleOf(const EntrySlot& e, int index) {
  using namespace driver::slot;
  switch (e.slot) {
    case OpenGraphics:
    case AllocateResources: return index == 0 ? FarRole::BandSegment : FarRole::StatusByte;
    case GetMaxXY: return FarRole::ResultWord;
    case CaptureBand: return FarRole::BandDescriptor;
    case DrawBitmapRel: return FarRole::Image;
    case CountedTextAt:
    case CountedTextRel:
    case CountedStrokeTextAt:
    case CountedStrokeTextRel: return FarRole::CountedText;
    default: return FarRole::ZeroTerminatedText;
  }
}

bool ScriptGives(FarRole r) {
  return r == FarRole::ZeroTerminatedText || r == FarRole::CountedText || r == FarRole::Image;
}

const char* KindName(ArgKind k) {
  switch (k) {
    case ArgKind::Word: return "word";
    case ArgKind::Byte: return "byte";
    case ArgKind::Dword: return "dword";
    case ArgKind::Far: return "far";
  }
  return "?";
}

const char* ResultName(ResultKind r) {
  switch (r) {
    case ResultKind::None: return "none";
    case ResultKind::Ax: return "ax";
    case ResultKind::Al: return "al";
    case ResultKind::DxAx: return "dxax";
  }
  return "?";
}

// Names are short: a plain loop beats a call of memcmp.
constexpr bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The entries by name in an open-addressed table made at compile time, so a
// line's name costs one hash and, mostly, one comparison.
class EntryNames {
 public:
  constexpr EntryNames() {
    for (const EntrySlot& e : driver::EntryTable) {
      std::string_view name = e.name;
      bySlot_[e.slot] = name;
      size_t i = Hash(name) & (Slots - 1);
      while (table_[i].slot != NoSlot) i = (i + 1) & (Slots - 1);
      table_[i] = {name, e.slot};
    }
  }
  constexpr const EntrySlot* find(std::string_view name) const {
    for (size_t i = Hash(name) & (Slots - 1); table_[i].slot != NoSlot; i = (i + 1) & (Slots - 1))
      if (SameName(name, table_[i].name)) return &driver::EntryTable[table_[i].slot];
    return nullptr;
  }
  constexpr std::string_view name(const EntrySlot& e) const { return bySlot_[e.slot]; }

 private:
  static constexpr size_t Slots = 256;  // a power of two well above the 52 entries
  // The length and the first, middle and last letters tell the 52 names
  // apart well enough, without a pass over every letter.
  static constexpr size_t Hash(std::string_view s) {
    if (s.empty()) return 0;
    auto at = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i])); };
    uint32_t h = static_cast<uint32_t>(s.size()) * 0x9E3779B1u ^ at(0) * 0x85EBCA6Bu ^ at(s.size() - 1) * 0xC2B2AE35u ^
                 at(s.size() / 2) * 0x27D4EB2Fu;
    return h ^ (h >> 16);
  }
  // Slots, not pointers: a constant expression may not compare pointers
  // into the entry table under the sanitizers.
  static constexpr uint8_t NoSlot = 0xFF;
  struct Named {
    std::string_view name;
    uint8_t slot = NoSlot;
  };
  std::array<Named, Slots> table_{};
  std::array<std::string_view, driver::EntryCount> bySlot_{};
};

constexpr EntryNames Names;

const EntrySlot* FindEntry(std::string_view name) { return Names.find(name); }

constexpr std::string_view DriverInitName = "DriverInit";
constexpr std::string_view Directives[] = {"state", "pixel", "expect", "png"};

constexpr std::string_view StateDirective = "state";
constexpr std::string_view PixelDirective = "pixel";
constexpr std::string_view ExpectDirective = "expect";
constexpr std::string_view PngDirective = "png";

bool IsDirective(std::string_view name) {
  return std::find(std::begin(Directives), std::end(Directives), name) != std::end(Directives);
}

// What a line starting with an unknown name is told, with the name it most
// likely meant.
std::string UnknownNameMessage(std::string_view name) {
  std::vector<std::string_view> names;
  for (const EntrySlot& e : driver::EntryTable) names.push_back(e.name);
  names.push_back(DriverInitName);
  size_t entryNames = names.size();
  names.insert(names.end(), std::begin(Directives), std::end(Directives));
  std::string_view nearest = NearestName(name, names);
  if (nearest.empty()) return "unknown entry or directive \"" + std::string(name) + "\"";
  bool isEntry = std::find(names.begin(), names.begin() + static_cast<long>(entryNames), nearest) !=
                 names.begin() + static_cast<long>(entryNames);
  return std::string(isEntry ? "unknown entry" : "unknown directive") + " \"" + std::string(name) +
         "\"; did you mean \"" + std::string(nearest) + "\"?";
}

// "NAME takes 2 arguments (x, y), got 1".
std::string CountMessage(std::string_view what, int count, std::string_view names, size_t got) {
  std::string takes = count == 0 ? "no arguments" : Plural(count, "argument") + " (" + std::string(names) + ")";
  return std::string(what) + " takes " + takes + ", got " + std::to_string(got);
}

// The names of the arguments a script line gives for the entry, in its order.
std::string ScriptArgNames(const EntrySlot& e) {
  std::string names;
  for (int i = 0; i < e.argCount; ++i) {
    if (HarnessSuppliesArg(e, i)) continue;
    names += (names.empty() ? "" : ", ") + std::string(e.args[static_cast<size_t>(i)].name);
  }
  return names;
}

// The entries that draw through the clip window: lines, figures, images, text,
// rectangles and the world figures. The screen services (SaveRect,
// RestoreRect, CaptureBand) and the cursor ignore it; the rest draw nothing.
constexpr std::array<bool, driver::EntryCount> DrawsThroughClipWindow = [] {
  using namespace driver::slot;
  std::array<bool, driver::EntryCount> draws{};
  for (uint8_t s : {DrawArc,
                    WorldQuarterArc,
                    BoldLine,
                    BoldLineRel,
                    DrawCircle,
                    DrawCircleRel,
                    PatternLine,
                    PatternLineRel,
                    DrawDotGrid,
                    DrawDotGridOffset,
                    Line,
                    LineRel,
                    DrawBitmapRel,
                    TextAt,
                    TextRel,
                    StrokeTextAt,
                    StrokeTextRel,
                    CountedTextAt,
                    CountedTextRel,
                    CountedStrokeTextAt,
                    CountedStrokeTextRel,
                    WorldLine,
                    WorldCircle,
                    ClearRect,
                    FillRect,
                    InvertRect}) {
    draws[s] = true;
  }
  return draws;
}();

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The lines of a text one after another, read in place: a million-line
// script needs no list of its lines.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The lines of a stream one at a time, so a run holds one line in memory
// however long the script is.
class StreamLineReader {
 public:
  explicit StreamLineReader(std::istream& in) : in_(in) {}
  bool next(std::string_view& line) {
    if (!std::getline(in_, buffer_)) return false;
    line = buffer_;
    return true;
  }

 private:
  std::istream& in_;
  std::string buffer_;
};

// Whether a line decides that the first call is DriverInit (true), is another
// call or does not lex, where the run stops (false), or leaves it open.
std::optional<bool> FirstCallDecision(std::string_view line) {
  std::vector<Token> tokens;
  try {
    tokens = LexLine(line);
  } catch (const ScriptError&) {
    return false;
  }
  if (tokens.empty() || tokens[0].kind != TokenKind::Word || IsDirective(tokens[0].text)) return std::nullopt;
  return tokens[0].text == DriverInitName;
}

// Plays the lines of one script against the host.
class Runner {
 public:
  Runner(Host& host, const std::string& fileName, std::ostream& out, std::ostream& err, const ScriptOptions& options)
      : host_(host), fileName_(fileName), out_(out), err_(err), options_(options) {}

  template <typename Lines>
  ScriptOutcome run(Lines& lines) {
    bool first = true;
    // The first line may start with a byte order mark, which is not part of it.
    auto fetch = [&](std::string_view& line) {
      if (!lines.next(line)) return false;
      if (first && line.starts_with(ByteOrderMark)) line.remove_prefix(ByteOrderMark.size());
      first = false;
      return true;
    };
    // The lines up to the first call are read ahead: they decide whether the
    // harness shakes hands itself.
    std::deque<std::string> ahead;
    if (!host_.initialized()) {
      std::optional<bool> firstIsInit;
      std::string_view line;
      while (!firstIsInit && fetch(line)) {
        firstIsInit = FirstCallDecision(line);
        ahead.emplace_back(line);
      }
      if (!firstIsInit.value_or(false)) {
        try {
          host_.driverInit(Host::DefaultSignature);
          host_.takeConsole();
        } catch (const std::exception& e) {
          return fail(0, std::string("the handshake failed: ") + e.what());
        }
      }
    }
    std::string held;
    std::string_view line;
    for (int number = 1;; ++number) {
      if (options_.lastLine != ScriptOptions::AllLines && number > options_.lastLine) break;
      bool padded = false;
      if (!ahead.empty()) {
        held = std::move(ahead.front());
        ahead.pop_front();
        line = held;
      } else if (!fetch(line)) {
        break;
      } else {
        padded = std::is_same_v<Lines, LineFile>;
      }
      try {
        host_.resetScratch();
        line_ = number;
        runLine(number, line, padded);
      } catch (const std::exception& e) {
        flushConsole();
        fail(number, e.what());
        note();
        return outcome_;
      }
    }
    outcome_.exitCode = outcome_.failedExpectations > 0 ? ExitExpectationFailed : ExitOk;
    note();
    return outcome_;
  }

 private:
  // The most common line, an entry with integer arguments only, all of them
  // in range: read in one pass, each argument parsed as it is met, and called
  // with nothing allocated. Any other line, and every error, goes the full
  // way, which has the messages.
  // `padded`: the line has LineFile::Slack bytes after it that may be read.
  bool runPlainCall(std::string_view line, bool padded) {
    const char* p = line.data();
    const char* const end = p + line.size();
    auto skipSpaces = [&] {
      while (p != end && (ClassOf(*p) & char_class::Space)) ++p;
    };
    auto wordEnd = [&](const char* q) {
      while (q != end && !(ClassOf(*q) & char_class::EndsWord)) ++q;
      return q;
    };
    skipSpaces();
    // Scripts often call the same entry many times in a row: the last name is
    // tried where the line's name starts before the name's end is looked for.
    const size_t rest = static_cast<size_t>(end - p);
    const size_t lastSize = lastName_.size();
    if (lastEntry_ != nullptr && rest >= lastSize && SameName(std::string_view(p, lastSize), lastName_) &&
        (rest == lastSize || (ClassOf(p[lastSize]) & char_class::EndsWord))) {
      p += lastSize;
    } else {
      const char* nameEnd = wordEnd(p);
      const std::string_view name(p, static_cast<size_t>(nameEnd - p));
      if (name.empty()) return false;
      lastEntry_ = FindEntry(name);
      lastName_ = lastEntry_ != nullptr ? Names.name(*lastEntry_) : std::string_view();
      p = nameEnd;
    }
    const EntrySlot* e = lastEntry_;
    if (e == nullptr) return false;
    std::array<uint16_t, 2 * driver::MaxEntryArgs> words;  // filled up to n: lines are short and many
    size_t n = 0;
    for (int i = 0; i < e->argCount; ++i) {
      const ArgKind kind = e->args[static_cast<size_t>(i)].kind;
      if (kind == ArgKind::Far) return false;
      skipSpaces();
      if (p == end || *p == '#') return false;
      const bool dword = kind == ArgKind::Dword;
      const int64_t min = dword ? DwordMin : WordMin, max = dword ? DwordMax : WordMax;
      // A decimal of up to nine digits, nearly every argument, is read as it
      // is met; anything else is read by the rule of ParseInteger.
      const char* q = p + (*p == '-' ? 1 : 0);
      const char* const digits = q;
      uint32_t magnitude = 0;
      if (ReadsEightAtOnce && padded) {
        // The bytes past the line's end are not its digits.
        const uint64_t w = EightBytes(digits);
        const size_t n = std::min(LeadingDigits(w), static_cast<size_t>(end - digits));
        if (n != 0) magnitude = DigitsValue(w, n);
        q += n;
      } else {
        while (q != end && q - digits < 9 && static_cast<unsigned>(*q - '0') <= 9u)
          magnitude = magnitude * 10 + static_cast<uint32_t>(*q++ - '0');
      }
      int64_t v = 0;
      if (q != digits && (q == end || (ClassOf(*q) & char_class::EndsWord))) {
        v = digits != p ? -int64_t{magnitude} : int64_t{magnitude};
        if (v < min || v > max) return false;
      } else {
        q = wordEnd(p);
        if (ParseIntegerValue(std::string_view(p, static_cast<size_t>(q - p)), min, max, v) != Parsed::Ok) return false;
      }
      p = q;
      if (dword) words[n++] = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
      words[n++] = static_cast<uint16_t>(v);
    }
    skipSpaces();
    if (p != end && *p != '#') return false;
    supplied_.clear();
    callAndReport(*e, std::span<const uint16_t>(words.data(), n));
    return true;
  }

  void runLine(int number, std::string_view line, bool padded) {
    if (runPlainCall(line, padded)) return;
    // The tokens' storage is kept from line to line, so a plain call allocates nothing.
    size_t count = LexLineInto(line, tokens_);
    if (count == 0) return;
    std::span<const Token> tokens(tokens_.data(), count);
    if (tokens[0].kind != TokenKind::Word) throw ScriptError("a line must start with an entry name or a directive");
    const std::string_view name = tokens[0].text;
    std::span<const Token> args = tokens.subspan(1);
    if (name == StateDirective) {
      expectCount("state", args, 0, "");
      print("state " + StateJson(host_.state()));
    } else if (name == PixelDirective) {
      expectCount("pixel", args, 2, "x, y");
      int x = coordinate(args[0], "x", platform::Adapter::ScreenWidth);
      int y = coordinate(args[1], "y", platform::Adapter::ScreenHeight);
      host_.engine().readsPixel(x, y);
      print("pixel " + std::to_string(x) + " " + std::to_string(y) + " " +
            std::to_string(host_.pc().adapter().pixel(x, y)));
    } else if (name == ExpectDirective) {
      runExpect(number, args);
    } else if (name == PngDirective) {
      expectCount("png", args, 1, "file");
      if (args[0].kind == TokenKind::Bytes) throw ScriptError("png takes a file name");
      writeScreenPng(args[0].text);
    } else if (name == DriverInitName) {
      runDriverInit(args);
    } else if (const EntrySlot* e = lastEntry_ != nullptr && SameName(name, lastName_) ? lastEntry_ : FindEntry(name)) {
      runEntry(*e, args);
    } else {
      throw ScriptError(UnknownNameMessage(name));
    }
  }

  void runDriverInit(std::span<const Token> args) {
    expectCount(DriverInitName, args, 1, "signature");
    uint16_t signature = word(args[0], "argument 1 (signature) of DriverInit");
    clipKnown_ = false;
    InitResult r = host_.driverInit(signature);
    print("DriverInit ax=" + std::to_string(r.ax) + " InterfaceLevel=" + std::to_string(r.interfaceLevel) +
          " EntryTableAddress=" + FarText(r.entryTableAddress) + " ColorCount=" + std::to_string(r.colorCount));
    flushConsole();
  }

  // A result pointer the harness passed, read back after the call.
  struct Supplied {
    FarRole role;
    const char* name;
    FarPtr at;
  };

  void runEntry(const EntrySlot& e, std::span<const Token> args) {
    int count = ScriptArgCount(e);
    if (args.size() != static_cast<size_t>(count)) {
      throw ScriptError(CountMessage(e.name, count, ScriptArgNames(e), args.size()));
    }
    std::vector<uint16_t>& words = words_;
    std::vector<Supplied>& supplied = supplied_;
    words.clear();
    supplied.clear();
    size_t next = 0;
    for (int i = 0; i < e.argCount; ++i) {
      const driver::ArgInfo& arg = e.args[static_cast<size_t>(i)];
      if (arg.kind == ArgKind::Far) {
        FarRole role = RoleOf(e, i);
        FarPtr p;
        if (ScriptGives(role)) {
          p = storeText(e, role, args[next], argLabel(e, next, arg));
          ++next;
        } else {
          p = prepareResult(role);
          supplied.push_back({role, arg.name, p});
        }
        words.push_back(p.segment);
        words.push_back(p.offset);
        continue;
      }
      // The label is only spelled out for a message.
      const size_t index = next;
      auto label = [&] { return argLabel(e, index, arg); };
      const Token& t = args[next++];
      if (arg.kind == ArgKind::Dword) {
        auto v = static_cast<uint32_t>(integer(t, label, DwordMin, DwordMax));
        words.push_back(static_cast<uint16_t>(v >> 16));
        words.push_back(static_cast<uint16_t>(v));
      } else {
        words.push_back(static_cast<uint16_t>(integer(t, label, WordMin, WordMax)));
      }
    }

    callAndReport(e, words);
  }

  // Calls the entry with the words and prints its line: the result, then the
  // words the harness supplied (supplied_).
  void callAndReport(const EntrySlot& e, std::span<const uint16_t> words) {
    const std::vector<Supplied>& supplied = supplied_;
    trackClipWindow(e.slot);
    CallResult r = host_.call(e.slot, words);

    // Quiet, the line is not even made: reading the result words back has no effect.
    if ((e.result == ResultKind::None && supplied.empty()) || options_.quiet) {
      flushConsole();
      return;
    }
    // Made in one buffer kept from line to line and written at once.
    std::string& line = resultLine_;
    line.assign(Names.name(e));
    switch (e.result) {
      case ResultKind::None: break;
      case ResultKind::Ax: AppendDecimal(line += " ax=", r.ax); break;
      case ResultKind::Al: AppendDecimal(line += " al=", r.ax & 0xFF); break;
      case ResultKind::DxAx: AppendHex4(AppendHex4(line += " dxax=", r.dx) += ':', r.ax); break;
    }
    // The line shows the status before the band, then the other result words.
    for (FarRole role : {FarRole::StatusByte, FarRole::BandSegment, FarRole::ResultWord, FarRole::BandDescriptor}) {
      for (const Supplied& s : supplied) {
        if (s.role == role) appendResult(line += ' ', s);
      }
    }
    line += '\n';
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    flushConsole();
  }

  static std::string argLabel(const EntrySlot& e, size_t index, const driver::ArgInfo& arg) {
    return "argument " + std::to_string(index + 1) + " (" + arg.name + ") of " + e.name;
  }

  FarPtr storeText(const EntrySlot& e, FarRole role, const Token& t, const std::string& label) {
    std::vector<uint8_t> bytes;
    if (t.kind == TokenKind::Bytes) {
      bytes = t.bytes;
    } else if (role == FarRole::Image) {
      throw ScriptError(label + " must be a byte block");
    } else if (t.kind != TokenKind::String) {
      throw ScriptError(label + " must be a string or a byte block");
    } else if (role == FarRole::CountedText) {
      if (t.text.size() > CountedTextMax) {
        throw ScriptError(label + " has " + std::to_string(t.text.size()) + " bytes, more than " +
                          std::to_string(CountedTextMax) + " for " + e.name);
      }
      bytes.push_back(static_cast<uint8_t>(t.text.size()));
      bytes.insert(bytes.end(), t.text.begin(), t.text.end());
    } else {
      bytes.assign(t.text.begin(), t.text.end());
      bytes.push_back(0);
    }
    FarPtr p = host_.alloc(static_cast<uint32_t>(std::max<size_t>(bytes.size(), 1)));
    host_.write(p, bytes);
    return p;
  }

  FarPtr prepareResult(FarRole role) {
    switch (role) {
      case FarRole::StatusByte: {
        FarPtr p = host_.alloc(2);
        const uint8_t status = StatusBeforeCall;
        host_.write(p, std::span<const uint8_t>(&status, 1));
        return p;
      }
      case FarRole::BandDescriptor: {
        FarPtr p = host_.alloc(2 * DescriptorWords);
        for (int i = 0; i < DescriptorWords; ++i) host_.write16(wordAt(p, i), 0);
        return p;
      }
      default: {
        FarPtr p = host_.alloc(2);
        host_.write16(p, 0);
        return p;
      }
    }
  }

  static FarPtr wordAt(FarPtr p, int i) { return FarPtr{static_cast<uint16_t>(p.offset + 2 * i), p.segment}; }

  void appendResult(std::string& line, const Supplied& s) {
    switch (s.role) {
      case FarRole::StatusByte: AppendDecimal(line += "status=", host_.read8(s.at)); break;
      case FarRole::BandSegment: AppendHex4(line += "band=", host_.read16(s.at)); break;
      case FarRole::BandDescriptor:
        AppendHex4(line += "descriptor=", host_.read16(wordAt(s.at, 0))) += ':';
        AppendDecimal(AppendHex4(line, host_.read16(wordAt(s.at, 1))) += ':', host_.read16(wordAt(s.at, 2)));
        break;
      default: AppendDecimal((line += s.name) += '=', static_cast<int16_t>(host_.read16(s.at))); break;
    }
  }

  void runExpect(int number, std::span<const Token> args) {
    if (args.empty() || args[0].kind != TokenKind::Word || (args[0].text != "pixel" && args[0].text != "count")) {
      throw ScriptError("expect takes \"pixel X Y V\" or \"count V N\"");
    }
    std::vector<uint8_t> screen;
    if (args[0].text == "pixel") {
      expectCount("expect pixel", args.subspan(1), 3, "x, y, value");
      int x = coordinate(args[1], "x", platform::Adapter::ScreenWidth);
      int y = coordinate(args[2], "y", platform::Adapter::ScreenHeight);
      int want = pixelValue(args[3]);
      host_.engine().readsPixel(x, y);
      int got = host_.pc().adapter().pixel(x, y);
      if (got != want) {
        expectationFailed(number, "expect pixel " + std::to_string(x) + " " + std::to_string(y) + " " +
                                      std::to_string(want) + " failed: the pixel is " + std::to_string(got));
      }
      return;
    }
    expectCount("expect count", args.subspan(1), 2, "value, count");
    int value = pixelValue(args[1]);
    const int64_t screenPixels = int64_t{platform::Adapter::ScreenWidth} * platform::Adapter::ScreenHeight;
    int64_t want = integer(args[2], "expect count N", 0, screenPixels);
    host_.engine().readsScreen();
    host_.pc().adapter().screen(screen);
    auto got = static_cast<int64_t>(std::count(screen.begin(), screen.end(), static_cast<uint8_t>(value)));
    if (got != want) {
      expectationFailed(number, "expect count " + std::to_string(value) + " " + std::to_string(want) +
                                    " failed: " + Plural(static_cast<int>(got), "pixel") +
                                    (got == 1 ? " has" : " have") + " value " + std::to_string(value));
    }
  }

  void expectationFailed(int number, const std::string& message) {
    ++outcome_.failedExpectations;
    err_ << MessageText(fileName_) << ":" << number << ": " << message << "\n";
  }

  void writeScreenPng(const std::string& path) {
    host_.engine().readsScreen();
    std::vector<uint8_t> screen;
    host_.pc().adapter().screen(screen);
    WritePng(path, screen, platform::Adapter::ScreenWidth, platform::Adapter::ScreenHeight);
  }

  static void expectCount(std::string_view what, std::span<const Token> args, int count, std::string_view names) {
    if (args.size() != static_cast<size_t>(count)) throw ScriptError(CountMessage(what, count, names, args.size()));
  }

  static int64_t integer(const Token& t, const std::string& label, int64_t min, int64_t max) {
    return integer(
        t, [&] { return label; }, min, max);
  }
  // The label comes from a function, called only when there is a message.
  template <typename Label>
  requires std::is_invocable_r_v<std::string, Label>
  static int64_t integer(const Token& t, const Label& label, int64_t min, int64_t max) {
    if (t.kind != TokenKind::Word) throw ScriptError(label() + " must be an integer");
    try {
      return ParseInteger(t.text, min, max);
    } catch (const ScriptError& e) {
      throw ScriptError(label() + ": " + e.what());
    }
  }
  static uint16_t word(const Token& t, const std::string& label) {
    return static_cast<uint16_t>(integer(t, label, WordMin, WordMax));
  }
  static int coordinate(const Token& t, const char* axis, int size) {
    return static_cast<int>(integer(t, std::string("pixel ") + axis, 0, size - 1));
  }
  static int pixelValue(const Token& t) { return static_cast<int>(integer(t, "pixel value", 0, 15)); }

  void print(const std::string& line) {
    if (!options_.quiet) out_ << line << "\n";
  }
  void flushConsole() {
    if (host_.pc().dos().console().empty()) return;  // nearly every call: nothing to take
    std::string text = host_.takeConsole();
    if (!text.empty()) print("console \"" + EscapeText(text) + "\"");
  }

  ScriptOutcome fail(int number, const std::string& message) {
    outcome_.scriptError = true;
    outcome_.exitCode = ExitError;
    outcome_.errorLine = number;
    outcome_.errorMessage =
        MessageText(fileName_) + ":" + (number > 0 ? std::to_string(number) + ":" : "") + " " + MessageText(message);
    err_ << outcome_.errorMessage << "\n";
    return outcome_;
  }

  // Counts the drawing calls that meet a clip window that is empty, or that is
  // still the driver's first one (the single point 0,0) because nothing set
  // it. The window is read from the driver once after each call that may
  // change it, not at every drawing call.
  void trackClipWindow(uint8_t slot) {
    switch (slot) {
      case driver::slot::SetClipWindow: clipWindowSet_ = true; [[fallthrough]];
      case driver::slot::PopState:
      case driver::slot::OpenGraphics: clipKnown_ = false; return;
      default: break;
    }
    if (!DrawsThroughClipWindow[slot]) return;
    if (!clipKnown_) {
      driver::Rect16 w = host_.state().ClipWindow;
      clipEmpty_ = w.xmin > w.xmax || w.ymin > w.ymax;
      clipUnset_ = !clipWindowSet_ && w.xmin == 0 && w.ymin == 0 && w.xmax == 0 && w.ymax == 0;
      clipKnown_ = true;
    }
    if (!clipEmpty_ && !clipUnset_) return;
    if (blankCalls_++ == 0) {
      firstBlankLine_ = line_;
      firstBlankEmpty_ = clipEmpty_;
    }
  }

  void note() {
    if (blankCalls_ == 0) return;
    std::string line = std::to_string(firstBlankLine_);
    std::string text =
        Plural(blankCalls_, "drawing call") +
        (firstBlankEmpty_ ? " ran while the clip window was empty (xmin above xmax or ymin above ymax) and drew"
                            " nothing; set a window such as \"SetClipWindow 0 0 1279 1023\" before line " +
                                line
                          : " ran before any SetClipWindow, in the driver's first clip window, the single point 0,0;"
                            " add \"SetClipWindow 0 0 1279 1023\" before line " +
                                line + " to draw on the whole screen");
    outcome_.note = MessageText(fileName_) + ":" + line + ": note: " + text;
    if (!options_.quiet) err_ << outcome_.note << "\n";
  }

  Host& host_;
  const std::string& fileName_;
  std::ostream& out_;
  std::ostream& err_;
  const ScriptOptions& options_;
  ScriptOutcome outcome_;
  int line_ = 0;
  // The clip window as the drawing calls meet it.
  bool clipKnown_ = false;
  bool clipWindowSet_ = false;
  bool clipEmpty_ = false;
  bool clipUnset_ = false;
  int blankCalls_ = 0;
  int firstBlankLine_ = 0;
  bool firstBlankEmpty_ = false;
  // Kept across lines for their storage.
  std::vector<Token> tokens_;
  std::vector<uint16_t> words_;
  std::vector<Supplied> supplied_;
  std::string resultLine_;
  const EntrySlot* lastEntry_ = nullptr;
  std::string_view lastName_;
};

}  // namespace

ScriptError::ScriptError(std::string_view message) : std::runtime_error(MessageText(message)) {}

std::vector<Token> LexLine(std::string_view line) {
  std::vector<Token> tokens;
  tokens.resize(LexLineInto(line, tokens));
  return tokens;
}

size_t LexLineInto(std::string_view line, std::vector<Token>& tokens) {
  size_t count = 0;
  // The next token's slot: a spare one is overwritten in place, keeping its storage.
  auto slot = [&]() -> Token& {
    if (count == tokens.size()) tokens.emplace_back();
    return tokens[count++];
  };
  size_t pos = 0;
  while (true) {
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] == '#') return count;
    if (line[pos] == '"' || line[pos] == '[') {
      bool isString = line[pos] == '"';
      Token lexed = isString ? LexString(line, pos) : LexBytes(line, pos);
      slot() = std::move(lexed);
      if (pos < line.size() && !IsSpace(line[pos]) && line[pos] != '#') {
        throw ScriptError(std::string("a space must follow the ") + (isString ? "string" : "byte block"));
      }
      continue;
    }
    size_t start = pos;
    while (pos < line.size() && !IsSpace(line[pos]) && line[pos] != '#') ++pos;
    Token& t = slot();
    t.kind = TokenKind::Word;
    t.text.assign(line.data() + start, pos - start);
    t.bytes.clear();
  }
}

int64_t ParseInteger(std::string_view word, int64_t min, int64_t max) {
  int64_t value = 0;
  switch (ParseIntegerValue(word, min, max, value)) {
    case Parsed::Ok: break;
    case Parsed::NotInteger: throw ScriptError("\"" + std::string(word) + "\" is not an integer");
    case Parsed::OutOfRange:
      throw ScriptError(std::string(word) + " is out of range " + std::to_string(min) + " to " + std::to_string(max));
  }
  return value;
}

std::string EscapeText(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
          out += c;
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          out += hex;
        }
      }
    }
  }
  return out;
}

bool HarnessSuppliesArg(const EntrySlot& entry, int index) {
  return entry.args[static_cast<size_t>(index)].kind == ArgKind::Far && !ScriptGives(RoleOf(entry, index));
}

int ScriptArgCount(const EntrySlot& entry) {
  int n = 0;
  for (int i = 0; i < entry.argCount; ++i) n += HarnessSuppliesArg(entry, i) ? 0 : 1;
  return n;
}

std::string EntryListing() {
  std::string out;
  for (const EntrySlot& e : driver::EntryTable) {
    out += std::to_string(e.slot) + " " + e.name;
    for (int i = 0; i < e.argCount; ++i) {
      const driver::ArgInfo& a = e.args[static_cast<size_t>(i)];
      std::string arg = std::string(a.name) + ":" + KindName(a.kind);
      out += " " + (HarnessSuppliesArg(e, i) ? "(" + arg + ")" : arg);
    }
    out += " bytes=" + std::to_string(e.bytes) + " result=" + ResultName(e.result) + "\n";
  }
  return out;
}

ScriptOutcome RunScript(Host& host, std::istream& in, const std::string& fileName, std::ostream& out, std::ostream& err,
                        const ScriptOptions& options) {
  // An engine that plays the whole script elsewhere sees all of it first;
  // the others read it a line at a time.
  if (host.engine().playsWholeScript()) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return RunScriptText(host, text, fileName, out, err, options);
  }
  StreamLineReader lines(in);
  return Runner(host, fileName, out, err, options).run(lines);
}

ScriptOutcome RunScriptText(Host& host, std::string_view text, const std::string& fileName, std::ostream& out,
                            std::ostream& err, const ScriptOptions& options) {
  host.engine().prepareScript(host, text, fileName, options);
  LineReader lines(text);
  ScriptOutcome outcome = Runner(host, fileName, out, err, options).run(lines);
  host.engine().finishScript();
  return outcome;
}

ScriptOutcome RunScriptFile(Host& host, LineFile& file, const std::string& fileName, std::ostream& out,
                            std::ostream& err, const ScriptOptions& options) {
  if (host.engine().playsWholeScript()) return RunScriptText(host, file.rest(), fileName, out, err, options);
  return Runner(host, fileName, out, err, options).run(file);
}

}  // namespace sis::host
