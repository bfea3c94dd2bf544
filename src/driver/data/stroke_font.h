// The StrokeFont: the readable glyph source (stroke_font_glyphs.h) packed at
// compile time into the table the driver walks.
//
// The table is one array of 16-bit words. Words 0 to 287 are the index: entry
// c (0 to 255) for character code c, entry 256 + n for alternate glyph n. Each
// holds the byte offset, from the start of the table, of the glyph's first
// StrokeWord. The glyph data follows: every glyph a run of StrokeWords ending in
// the zero word. Identical glyphs are stored once and shared.
//
// StrokeWord: bits 0 to 7 dx (signed), bits 8 to 14 dy (signed 7-bit, bit 14
// its sign), bit 15 pen down. The zero word (a pen-up move by nothing) ends a
// glyph; 0x8000 draws a single point.
//
// The driver keeps the table in its code segment at layout::StrokeFontOffset
// and reads it through CS (stroke_text.cpp places it there).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "driver/data/stroke_font_glyphs.h"

namespace sis::driver {

namespace stroke_font {

inline constexpr uint16_t IndexEntries = 288;
inline constexpr uint16_t AlternateBase = 256;
inline constexpr uint16_t EndWord = 0x0000;
inline constexpr uint16_t PenDown = 0x8000;

inline constexpr int MinDx = -128, MaxDx = 127;
inline constexpr int MinDy = -64, MaxDy = 63;

constexpr uint16_t EncodeStep(bool down, int dx, int dy) {
  return static_cast<uint16_t>((down ? PenDown : 0u) | ((static_cast<unsigned>(dy) & 0x7Fu) << 8) |
                               (static_cast<unsigned>(dx) & 0xFFu));
}
constexpr bool IsPenDown(uint16_t word) { return (word & PenDown) != 0; }
constexpr int16_t StepDx(uint16_t word) { return static_cast<int16_t>(static_cast<int8_t>(word & 0xFFu)); }
constexpr int16_t StepDy(uint16_t word) {
  return static_cast<int16_t>(static_cast<int16_t>(((word >> 8) & 0x7Fu) ^ 0x40u) - 0x40);
}

// What the packer found wrong in the source, with the source line.
enum class Problem : uint16_t {
  None,
  BadKey,
  DuplicateEntry,
  MissingEntry,
  UnknownStep,
  BadNumber,
  StepOutOfRange,
  UnknownInclude,
  IncludeTooDeep,
  GlyphTooLong,
  TableTooLarge,
  TooManyLines,
};

inline constexpr uint16_t Capacity = 4096;  // words, index included
inline constexpr uint16_t MaxGlyphWords = 128;
inline constexpr uint16_t MaxLines = 512;
inline constexpr int MaxIncludeDepth = 4;

struct PackedFont {
  std::array<uint16_t, Capacity> words{};
  uint16_t size = 0;    // words used
  uint16_t glyphs = 0;  // distinct glyphs stored
  Problem problem = Problem::None;
  uint16_t problemLine = 0;  // line of the glyph source, counting from 1
};

namespace detail {

struct Span {
  const char* p = nullptr;
  uint16_t n = 0;
  constexpr bool equals(Span o) const {
    if (n != o.n) return false;
    for (uint16_t i = 0; i < n; ++i)
      if (p[i] != o.p[i]) return false;
    return true;
  }
};

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One line of the source: its entry (or -1 for a fragment), its name, its steps.
struct Line {
  int entry = -1;
  Span name;
  Span steps;
  uint16_t number = 0;
};

struct Lines {
  std::array<Line, MaxLines> at{};
  uint16_t count = 0;
};

constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "0xHH" is a character code, "altNN" an alternate glyph; anything else -1.
constexpr int EntryOfKey(Span k) {
  if (k.n == 4 && k.p[0] == '0' && k.p[1] == 'x' && HexDigit(k.p[2]) >= 0 && HexDigit(k.p[3]) >= 0)
    return HexDigit(k.p[2]) * 16 + HexDigit(k.p[3]);
  if (k.n == 5 && k.p[0] == 'a' && k.p[1] == 'l' && k.p[2] == 't' && k.p[3] >= '0' && k.p[3] <= '9' && k.p[4] >= '0' &&
      k.p[4] <= '9') {
    int n = (k.p[3] - '0') * 10 + (k.p[4] - '0');
    return n < IndexEntries - AlternateBase ? AlternateBase + n : -2;
  }
  return -1;
}

constexpr Span Token(const char* p, uint16_t n, uint16_t& i) {
  while (i < n && IsSpace(p[i])) ++i;
  uint16_t start = i;
  while (i < n && !IsSpace(p[i])) ++i;
  return Span{p + start, static_cast<uint16_t>(i - start)};
}

struct Builder {
  std::array<uint16_t, MaxGlyphWords> words{};
  uint16_t count = 0;
  int x = 0, y = 0;          // current point from the glyph's origin
  int moveX = 0, moveY = 0;  // pen-up move not yet written
  Problem problem = Problem::None;
  uint16_t problemLine = 0;

  constexpr void fail(Problem p, uint16_t line) {
    if (problem == Problem::None) {
      problem = p;
      problemLine = line;
    }
  }
  constexpr void emit(bool down, int dx, int dy, uint16_t line) {
    if (dx < MinDx || dx > MaxDx || dy < MinDy || dy > MaxDy) return fail(Problem::StepOutOfRange, line);
    if (count == MaxGlyphWords) return fail(Problem::GlyphTooLong, line);
    words[count++] = EncodeStep(down, dx, dy);
  }
  // A pen-up move by nothing would be the end word: it is left out.
  constexpr void flushMove(uint16_t line) {
    if (moveX != 0 || moveY != 0) emit(false, moveX, moveY, line);
    moveX = moveY = 0;
  }
  constexpr void draw(int dx, int dy, uint16_t line) {
    flushMove(line);
    emit(true, dx, dy, line);
    x += dx;
    y += dy;
  }
  constexpr void move(int dx, int dy) {
    moveX += dx;
    moveY += dy;
    x += dx;
    y += dy;
  }
};

constexpr bool ParseInt(const char* p, uint16_t n, uint16_t& i, int& v) {
  bool negative = false;
  if (i < n && p[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= n || p[i] < '0' || p[i] > '9') return false;
  v = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9') v = v * 10 + (p[i++] - '0');
  if (negative) v = -v;
  return true;
}

// "(a,b)" after a step letter.
constexpr bool ParsePair(const char* p, uint16_t n, uint16_t& i, int& a, int& b) {
  if (i >= n || p[i] != '(') return false;
  ++i;
  if (!ParseInt(p, n, i, a) || i >= n || p[i] != ',') return false;
  ++i;
  if (!ParseInt(p, n, i, b) || i >= n || p[i] != ')') return false;
  ++i;
  return true;
}

constexpr int FindLine(const Lines& lines, Span key) {
  int entry = EntryOfKey(key);
  for (uint16_t k = 0; k < lines.count; ++k) {
    const Line& l = lines.at[k];
    if (entry >= 0 ? l.entry == entry : (l.entry == -1 && l.name.equals(key))) return k;
  }
  return -1;
}

constexpr void Expand(const Lines& lines, const Line& line, Builder& b, int depth) {
  const char* p = line.steps.p;
  uint16_t n = line.steps.n;
  uint16_t i = 0;
  for (;;) {
    while (i < n && IsSpace(p[i])) ++i;
    if (i >= n || b.problem != Problem::None) return;
    char op = p[i++];
    if (op == '@') {
      Span key = Token(p, n, i);
      int k = FindLine(lines, key);
      if (k < 0) return b.fail(Problem::UnknownInclude, line.number);
      if (depth >= MaxIncludeDepth) return b.fail(Problem::IncludeTooDeep, line.number);
      Expand(lines, lines.at[k], b, depth + 1);
      continue;
    }
    int u = 0, v = 0;
    if (op != 'D' && op != 'M' && op != 'L' && op != 'P') return b.fail(Problem::UnknownStep, line.number);
    if (!ParsePair(p, n, i, u, v)) return b.fail(Problem::BadNumber, line.number);
    if (op == 'D') b.draw(u, v, line.number);
    if (op == 'M') b.move(u, v);
    if (op == 'L') b.draw(u - b.x, v - b.y, line.number);
    if (op == 'P') b.move(u - b.x, v - b.y);
  }
}

constexpr Lines SplitLines(const char* text, uint16_t size, PackedFont& out) {
  Lines lines;
  uint16_t number = 0;
  uint16_t begin = 0;
  while (begin < size) {
    uint16_t end = begin;
    while (end < size && text[end] != '\n') ++end;
    ++number;
    const char* p = text + begin;
    uint16_t n = static_cast<uint16_t>(end - begin), i = 0;
    Span key = Token(p, n, i);
    if (key.n != 0 && key.p[0] != '#') {
      Span label = Token(p, n, i);
      Line l;
      l.number = number;
      l.entry = EntryOfKey(key);
      l.name = label;
      l.steps = Span{p + i, static_cast<uint16_t>(n - i)};
      bool isFragment = key.equals(Span{"frag", 4});
      if ((l.entry < 0 && !isFragment) || label.n == 0) {
        out.problem = Problem::BadKey;
        out.problemLine = number;
        return lines;
      }
      if (FindLine(lines, isFragment ? label : key) >= 0) {
        out.problem = Problem::DuplicateEntry;
        out.problemLine = number;
        return lines;
      }
      if (lines.count == MaxLines) {
        out.problem = Problem::TooManyLines;
        out.problemLine = number;
        return lines;
      }
      lines.at[lines.count++] = l;
    }
    begin = static_cast<uint16_t>(end + 1);
  }
  return lines;
}

}  // namespace detail

constexpr PackedFont PackStrokeFont(const char* text, uint16_t size) {
  PackedFont out;
  detail::Lines lines = detail::SplitLines(text, size, out);
  if (out.problem != Problem::None) return out;

  std::array<uint16_t, IndexEntries> glyphStart{};  // word index of each distinct glyph
  out.size = IndexEntries;
  for (uint16_t e = 0; e < IndexEntries; ++e) {
    int k = -1;
    for (uint16_t j = 0; j < lines.count && k < 0; ++j)
      if (lines.at[j].entry == e) k = j;
    if (k < 0) {
      out.problem = Problem::MissingEntry;
      out.problemLine = e;  // the entry, as no line names it
      return out;
    }
    detail::Builder b;
    detail::Expand(lines, lines.at[k], b, 0);
    b.flushMove(lines.at[k].number);
    if (b.problem != Problem::None) {
      out.problem = b.problem;
      out.problemLine = b.problemLine;
      return out;
    }
    // Shared with an identical glyph stored before, or appended.
    uint16_t at = out.size;
    for (uint16_t g = 0; g < out.glyphs && at == out.size; ++g) {
      uint16_t s = glyphStart[g];
      bool same = true;
      for (uint16_t w = 0; w <= b.count && same; ++w) same = out.words[s + w] == (w < b.count ? b.words[w] : EndWord);
      if (same) at = s;
    }
    if (at == out.size) {
      if (out.size + b.count + 1 > Capacity) {
        out.problem = Problem::TableTooLarge;
        out.problemLine = lines.at[k].number;
        return out;
      }
      for (uint16_t w = 0; w < b.count; ++w) out.words[out.size++] = b.words[w];
      out.words[out.size++] = EndWord;
      glyphStart[out.glyphs++] = at;
    }
    out.words[e] = static_cast<uint16_t>(at * 2u);
  }
  return out;
}

inline constexpr PackedFont Packed = PackStrokeFont(StrokeFontGlyphs, sizeof StrokeFontGlyphs - 1);

// A failing source names the problem and its line in the template arguments.
template <Problem P, uint16_t SourceLine>
struct SourceCheck {
  static constexpr bool ok = P == Problem::None;
};
static_assert(SourceCheck<Packed.problem, Packed.problemLine>::ok,
              "the stroke font source does not pack: see the problem and the source line above");

constexpr std::array<uint16_t, Packed.size> Trimmed() {
  std::array<uint16_t, Packed.size> t{};
  for (uint16_t i = 0; i < Packed.size; ++i) t[i] = Packed.words[i];
  return t;
}

}  // namespace stroke_font

// The packed StrokeFont, index first. It must stay within the room the code
// segment leaves it.
inline constexpr std::array<uint16_t, stroke_font::Packed.size> StrokeFontTable = stroke_font::Trimmed();
inline constexpr uint16_t StrokeFontBytes = static_cast<uint16_t>(sizeof StrokeFontTable);
static_assert(StrokeFontBytes < 8192, "the stroke font outgrows its place in the code segment");

}  // namespace sis::driver
