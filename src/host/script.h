// Host scripts: the text form of the calls a host application makes, one call
// or directive a line, and the runner that plays them against a Host and prints
// what each call returns.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "driver/frame/entry_table.h"

namespace sis::host {

class Host;
class LineFile;

// Exit status of a run, as the sis20x program returns it.
inline constexpr int ExitOk = 0;
inline constexpr int ExitExpectationFailed = 1;
inline constexpr int ExitError = 2;  // a usage error or a script error

// The ranges a script integer must fall in. A word or byte takes 16 bits read
// as signed or unsigned, a dword 32 bits.
inline constexpr int64_t WordMin = -32768;
inline constexpr int64_t WordMax = 65535;
inline constexpr int64_t DwordMin = -2147483648LL;
inline constexpr int64_t DwordMax = 4294967295LL;

// What is wrong with a line. The message says it without the file and line,
// and keeps what it echoes from the script in MessageText's escapes: a NUL
// cannot cut it short, a control byte cannot reach the terminal.
class ScriptError : public std::runtime_error {
 public:
  explicit ScriptError(std::string_view message);
};

enum class TokenKind : uint8_t {
  Word,    // a name, an integer or a file name: a run of characters up to a space or '#'
  String,  // "...", escapes resolved
  Bytes,   // [HH HH ...]
};

struct Token {
  TokenKind kind = TokenKind::Word;
  std::string text;            // a word as written, or a string's bytes
  std::vector<uint8_t> bytes;  // a byte block's bytes

  friend bool operator==(const Token&, const Token&) = default;
};

// Splits one line into tokens and drops its comment. Throws ScriptError for an
// unclosed string or block, a bad escape or a bad byte.
std::vector<Token> LexLine(std::string_view line);
// The same into `tokens`, whose first elements it overwrites (growing it when
// needed) so that their storage is reused; returns the number of tokens.
size_t LexLineInto(std::string_view line, std::vector<Token>& tokens);

// A decimal or 0x hexadecimal integer with an optional leading '-', which must
// lie in [min, max]. Throws ScriptError otherwise.
int64_t ParseInteger(std::string_view word, int64_t min, int64_t max);

// Bytes as the inside of a string in the script's own escapes: printable ASCII
// as it is, \" \\ \r \n \t, and \xHH for every other byte.
std::string EscapeText(std::string_view bytes);

// Whether the harness supplies argument `index` of an entry itself (a result
// pointer), so that the script leaves it out.
bool HarnessSuppliesArg(const driver::EntrySlot& entry, int index);
// The number of arguments a script line gives for the entry.
int ScriptArgCount(const driver::EntrySlot& entry);

// The list `sis20x entries` prints: one line a slot with its number, name,
// arguments in push order as name:width (in parentheses when the harness
// supplies them), the bytes it removes and its result.
std::string EntryListing();

struct ScriptOptions {
  static constexpr int AllLines = -1;
  bool quiet = false;  // print only errors and failed expectations (no notes)
  // Stop after this line, as if the script ended there (0: after the
  // handshake, before the first line). The handshake is decided from the whole
  // script, so the run is the first lines of the whole run.
  int lastLine = AllLines;
};

struct ScriptOutcome {
  int exitCode = ExitOk;
  int failedExpectations = 0;
  bool scriptError = false;
  int errorLine = 0;         // the line the run stopped at (0: before the first line)
  std::string errorMessage;  // "file:line: message", as printed
  // "file:line: note: ..." when drawing calls ran while the clip window was
  // empty or never set, printed at the end unless quiet; else empty.
  std::string note;
};

// Runs a script on the host: performs the handshake first unless the script's
// first call is DriverInit (or the host has already had it), then every line in
// order. A byte order mark at the start is skipped. Output lines go to `out`;
// script errors, failed expectations and the note to `err`, prefixed by
// "fileName:line: ". A script error stops the run.
ScriptOutcome RunScript(Host& host, std::istream& in, const std::string& fileName, std::ostream& out, std::ostream& err,
                        const ScriptOptions& options = {});
ScriptOutcome RunScriptText(Host& host, std::string_view text, const std::string& fileName, std::ostream& out,
                            std::ostream& err, const ScriptOptions& options = {});
// The same over a file's lines as they are read, as `sis20x run` plays a file
// or standard input. A read that fails part of the way throws FileError.
ScriptOutcome RunScriptFile(Host& host, LineFile& file, const std::string& fileName, std::ostream& out,
                            std::ostream& err, const ScriptOptions& options = {});

}  // namespace sis::host
