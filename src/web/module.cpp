// The WebAssembly module's interface for the page: plain C functions over one
// Playground. Strings and buffers it returns stay valid until the next call
// that changes them (the next run, or the next png).
#include <emscripten/emscripten.h>

#include <string>
#include <vector>

#include "host/playground.h"

namespace {

sis::host::Playground& Session() {
  static sis::host::Playground playground;
  return playground;
}

std::vector<uint8_t>& PngBytes() {
  static std::vector<uint8_t> bytes;
  return bytes;
}

const sis::host::PlaygroundError* ErrorAt(int index) {
  const auto& errors = Session().errors();
  return index >= 0 && static_cast<size_t>(index) < errors.size() ? &errors[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

extern "C" {

// Runs lines 1 to lastLine of the script (-1: all); returns the exit status.
EMSCRIPTEN_KEEPALIVE int sis_run(const char* text, int lastLine) { return Session().run(text, lastLine); }

EMSCRIPTEN_KEEPALIVE int sis_line_count(const char* text) { return sis::host::Playground::LineCount(text); }

EMSCRIPTEN_KEEPALIVE const char* sis_output() { return Session().output().c_str(); }

EMSCRIPTEN_KEEPALIVE int sis_error_count() { return static_cast<int>(Session().errors().size()); }
EMSCRIPTEN_KEEPALIVE int sis_error_line(int index) {
  const auto* e = ErrorAt(index);
  return e != nullptr ? e->line : 0;
}
EMSCRIPTEN_KEEPALIVE int sis_error_is_expectation(int index) {
  const auto* e = ErrorAt(index);
  return e != nullptr && e->expectation ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const char* sis_error_message(int index) {
  const auto* e = ErrorAt(index);
  return e != nullptr ? e->message.c_str() : "";
}

// 1280 x 1024 pixel values, row 0 first.
EMSCRIPTEN_KEEPALIVE const uint8_t* sis_screen() { return Session().screen().data(); }

EMSCRIPTEN_KEEPALIVE const char* sis_state() { return Session().stateJson().c_str(); }

// Encodes the screen; sis_png_size gives the length of the bytes at the result.
EMSCRIPTEN_KEEPALIVE const uint8_t* sis_png() {
  PngBytes() = Session().png();
  return PngBytes().data();
}
EMSCRIPTEN_KEEPALIVE int sis_png_size() { return static_cast<int>(PngBytes().size()); }

}  // extern "C"
