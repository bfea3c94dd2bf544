#include "host/script.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <exception>
#include <istream>
#include <limits>
#include <ostream>
#include <span>

#include "host/host.h"
#include "host/png.h"
#include "host/state_json.h"

namespace sis::host {
namespace {

using driver::ArgKind;
using driver::EntrySlot;
using driver::ResultKind;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Hex4(uint16_t v) { return Hex4Text(v); }

std::string FarText(FarPtr p) { return Hex4(p.segment) + ":" + Hex4(p.offset); }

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

const EntrySlot* FindEntry(std::string_view name) {
  for (const EntrySlot& e : driver::EntryTable) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

constexpr std::string_view DriverInitName = "DriverInit";

bool IsDirective(std::string_view name) {
  return name == "state" || name == "pixel" || name == "expect" || name == "png";
}

// The lines of a script one at a time, so a run holds one line in memory
// however long the script is; false at the end.
using NextLine = std::function<bool(std::string&)>;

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

  ScriptOutcome run(const NextLine& next) {
    // The lines up to the first call are read ahead: they decide whether the
    // harness shakes hands itself.
    std::deque<std::string> ahead;
    std::optional<bool> firstIsInit;
    if (!host_.initialized()) {
      std::string line;
      while (!firstIsInit && next(line)) {
        firstIsInit = FirstCallDecision(line);
        ahead.push_back(std::move(line));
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
    std::string line;
    for (int number = 1;; ++number) {
      if (!ahead.empty()) {
        line = std::move(ahead.front());
        ahead.pop_front();
      } else if (!next(line)) {
        break;
      }
      try {
        host_.resetScratch();
        runLine(number, line);
      } catch (const std::exception& e) {
        flushConsole();
        return fail(number, e.what());
      }
    }
    outcome_.exitCode = outcome_.failedExpectations > 0 ? ExitExpectationFailed : ExitOk;
    return outcome_;
  }

 private:
  void runLine(int number, std::string_view line) {
    std::vector<Token> tokens = LexLine(line);
    if (tokens.empty()) return;
    if (tokens[0].kind != TokenKind::Word) throw ScriptError("a line must start with an entry name or a directive");
    const std::string& name = tokens[0].text;
    std::span<const Token> args(tokens.begin() + 1, tokens.end());
    if (name == "state") {
      expectCount("state", args, 0);
      print("state " + StateJson(host_.state()));
    } else if (name == "pixel") {
      expectCount("pixel", args, 2);
      int x = coordinate(args[0], "x", platform::Adapter::ScreenWidth);
      int y = coordinate(args[1], "y", platform::Adapter::ScreenHeight);
      print("pixel " + std::to_string(x) + " " + std::to_string(y) + " " +
            std::to_string(host_.pc().adapter().pixel(x, y)));
    } else if (name == "expect") {
      runExpect(number, args);
    } else if (name == "png") {
      expectCount("png", args, 1);
      if (args[0].kind == TokenKind::Bytes) throw ScriptError("png takes a file name");
      writeScreenPng(args[0].text);
    } else if (name == DriverInitName) {
      runDriverInit(args);
    } else if (const EntrySlot* e = FindEntry(name)) {
      runEntry(*e, args);
    } else {
      throw ScriptError("unknown entry or directive \"" + name + "\"");
    }
  }

  void runDriverInit(std::span<const Token> args) {
    expectCount(DriverInitName, args, 1);
    uint16_t signature = word(args[0], "argument 1 (signature) of DriverInit");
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
    expectCount(e.name, args, ScriptArgCount(e));
    std::vector<uint16_t> words;
    std::vector<Supplied> supplied;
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
      std::string label = argLabel(e, next, arg);
      const Token& t = args[next++];
      if (arg.kind == ArgKind::Dword) {
        auto v = static_cast<uint32_t>(integer(t, label, DwordMin, DwordMax));
        words.push_back(static_cast<uint16_t>(v >> 16));
        words.push_back(static_cast<uint16_t>(v));
      } else {
        words.push_back(word(t, label));
      }
    }

    CallResult r = host_.call(e.slot, words);

    std::string line = e.name;
    switch (e.result) {
      case ResultKind::None: break;
      case ResultKind::Ax: line += " ax=" + std::to_string(r.ax); break;
      case ResultKind::Al: line += " al=" + std::to_string(r.ax & 0xFF); break;
      case ResultKind::DxAx: line += " dxax=" + FarText(FarPtr{r.ax, r.dx}); break;
    }
    // The line shows the status before the band, then the other result words.
    for (FarRole role : {FarRole::StatusByte, FarRole::BandSegment, FarRole::ResultWord, FarRole::BandDescriptor}) {
      for (const Supplied& s : supplied) {
        if (s.role == role) line += " " + resultText(s);
      }
    }
    if (e.result != ResultKind::None || !supplied.empty()) print(line);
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

  std::string resultText(const Supplied& s) {
    switch (s.role) {
      case FarRole::StatusByte: return "status=" + std::to_string(host_.read8(s.at));
      case FarRole::BandSegment: return "band=" + Hex4(host_.read16(s.at));
      case FarRole::BandDescriptor:
        return "descriptor=" + Hex4(host_.read16(wordAt(s.at, 0))) + ":" + Hex4(host_.read16(wordAt(s.at, 1))) + ":" +
               std::to_string(host_.read16(wordAt(s.at, 2)));
      default: return std::string(s.name) + "=" + std::to_string(static_cast<int16_t>(host_.read16(s.at)));
    }
  }

  void runExpect(int number, std::span<const Token> args) {
    if (args.empty() || args[0].kind != TokenKind::Word || (args[0].text != "pixel" && args[0].text != "count")) {
      throw ScriptError("expect takes \"pixel X Y V\" or \"count V N\"");
    }
    std::vector<uint8_t> screen;
    if (args[0].text == "pixel") {
      expectCount("expect pixel", args.subspan(1), 3);
      int x = coordinate(args[1], "x", platform::Adapter::ScreenWidth);
      int y = coordinate(args[2], "y", platform::Adapter::ScreenHeight);
      int want = pixelValue(args[3]);
      int got = host_.pc().adapter().pixel(x, y);
      if (got != want) {
        expectationFailed(number, "expect pixel " + std::to_string(x) + " " + std::to_string(y) + " " +
                                      std::to_string(want) + " failed: the pixel is " + std::to_string(got));
      }
      return;
    }
    expectCount("expect count", args.subspan(1), 2);
    int value = pixelValue(args[1]);
    const int64_t screenPixels = int64_t{platform::Adapter::ScreenWidth} * platform::Adapter::ScreenHeight;
    int64_t want = integer(args[2], "expect count N", 0, screenPixels);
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
    err_ << fileName_ << ":" << number << ": " << message << "\n";
  }

  void writeScreenPng(const std::string& path) {
    std::vector<uint8_t> screen;
    host_.pc().adapter().screen(screen);
    WritePng(path, screen, platform::Adapter::ScreenWidth, platform::Adapter::ScreenHeight);
  }

  static void expectCount(std::string_view what, std::span<const Token> args, int count) {
    auto got = static_cast<int>(args.size());
    if (got == count) return;
    throw ScriptError(std::string(what) + " takes " + (count == 0 ? "no arguments" : Plural(count, "argument")) +
                      ", got " + std::to_string(got));
  }

  static int64_t integer(const Token& t, const std::string& label, int64_t min, int64_t max) {
    if (t.kind != TokenKind::Word) throw ScriptError(label + " must be an integer");
    try {
      return ParseInteger(t.text, min, max);
    } catch (const ScriptError& e) {
      throw ScriptError(label + ": " + e.what());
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
    std::string text = host_.takeConsole();
    if (!text.empty()) print("console \"" + EscapeText(text) + "\"");
  }

  ScriptOutcome fail(int number, const std::string& message) {
    outcome_.scriptError = true;
    outcome_.exitCode = ExitError;
    outcome_.errorLine = number;
    outcome_.errorMessage = fileName_ + ":" + (number > 0 ? std::to_string(number) + ":" : "") + " " + message;
    err_ << outcome_.errorMessage << "\n";
    return outcome_;
  }

  Host& host_;
  const std::string& fileName_;
  std::ostream& out_;
  std::ostream& err_;
  const ScriptOptions& options_;
  ScriptOutcome outcome_;
};

}  // namespace

std::vector<Token> LexLine(std::string_view line) {
  std::vector<Token> tokens;
  size_t pos = 0;
  while (true) {
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] == '#') return tokens;
    if (line[pos] == '"' || line[pos] == '[') {
      bool isString = line[pos] == '"';
      tokens.push_back(isString ? LexString(line, pos) : LexBytes(line, pos));
      if (pos < line.size() && !IsSpace(line[pos]) && line[pos] != '#') {
        throw ScriptError(std::string("a space must follow the ") + (isString ? "string" : "byte block"));
      }
      continue;
    }
    size_t start = pos;
    while (pos < line.size() && !IsSpace(line[pos]) && line[pos] != '#') ++pos;
    tokens.push_back(Token{TokenKind::Word, std::string(line.substr(start, pos - start)), {}});
  }
}

int64_t ParseInteger(std::string_view word, int64_t min, int64_t max) {
  std::string_view digits = word;
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) throw ScriptError("\"" + std::string(word) + "\" is not an integer");
  // Beyond this the value is out of every range a script uses; stop before it can overflow.
  constexpr uint64_t Ceiling = uint64_t{1} << 40;
  uint64_t magnitude = 0;
  for (char c : digits) {
    int d = HexDigit(c);
    if (d < 0 || d >= base) throw ScriptError("\"" + std::string(word) + "\" is not an integer");
    if (magnitude < Ceiling) magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  int64_t value = magnitude >= Ceiling
                      ? (negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max())
                      : (negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
  if (value < min || value > max) {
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
  NextLine next = [&in](std::string& line) { return static_cast<bool>(std::getline(in, line)); };
  return Runner(host, fileName, out, err, options).run(next);
}

ScriptOutcome RunScriptText(Host& host, std::string_view text, const std::string& fileName, std::ostream& out,
                            std::ostream& err, const ScriptOptions& options) {
  size_t start = 0;
  NextLine next = [&](std::string& line) {
    if (start >= text.size()) return false;
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    line.assign(text.substr(start, end - start));
    start = end + 1;
    return true;
  };
  return Runner(host, fileName, out, err, options).run(next);
}

}  // namespace sis::host
