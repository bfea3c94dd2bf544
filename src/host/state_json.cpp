#include "host/state_json.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace sis::host {
namespace {

// Builds {"Key":value,...}; each value is a signed or unsigned integer or a
// list of them, printed in decimal.
class JsonObject {
 public:
  JsonObject() : text_("{") {}

  void addInt(const char* key, int64_t value) {
    addKey(key);
    text_ += std::to_string(value);
  }
  void addList(const char* key, std::initializer_list<int64_t> values) {
    addKey(key);
    text_ += '[';
    bool first = true;
    for (int64_t v : values) {
      if (!first) text_ += ',';
      first = false;
      text_ += std::to_string(v);
    }
    text_ += ']';
  }
  // Only plain names come here: nothing to escape.
  void addName(const char* key, const std::string& value) {
    addKey(key);
    text_ += '"';
    text_ += value;
    text_ += '"';
  }

  std::string finish() { return text_ + '}'; }

 private:
  void addKey(const char* key) {
    if (text_.size() > 1) text_ += ',';
    text_ += '"';
    text_ += key;
    text_ += "\":";
  }
  std::string text_;
};

// The routine the figure code draws straight pieces with, by the two offsets
// the driver keeps beside the pointer; any other value is shown as it is.
std::string LineRoutineName(const driver::DriverState& s) {
  if (s.CurrentLineRoutine.offset == s.LineRoutineOffsets[0]) return "Line";
  if (s.CurrentLineRoutine.offset == s.LineRoutineOffsets[1]) return "PatternLine";
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", s.CurrentLineRoutine.segment, s.CurrentLineRoutine.offset);
  return text;
}

}  // namespace

std::string StateJson(const driver::DriverState& s) {
  JsonObject o;
  o.addList("CurrentPosition", {s.CurrentPosition.x, s.CurrentPosition.y});
  o.addList("ClipWindow", {s.ClipWindow.xmin, s.ClipWindow.ymin, s.ClipWindow.xmax, s.ClipWindow.ymax});
  o.addList("Origin", {s.Origin.x, s.Origin.y});
  o.addInt("ScaleDivisor", s.ScaleDivisor);
  o.addInt("Color", s.Color);
  o.addInt("PlaneMask", s.PlaneMask);
  o.addInt("DrawFunction", s.DrawFunction);
  o.addInt("StateStackDepth", s.StateStackDepth);
  o.addInt("BadColorFlag", s.BadColorFlag);
  o.addInt("AlternateSymbolFlag", s.AlternateSymbolFlag);
  o.addInt("CursorVisible", s.CursorVisible);
  o.addInt("CursorX", s.CursorX);
  o.addInt("CursorY", s.CursorY);
  o.addInt("CursorStyle", s.CursorStyle);
  o.addInt("GraphicsModeEntered", s.GraphicsModeEntered);
  o.addInt("ScaleMapBuiltFor", s.ScaleMapBuiltFor);
  const driver::WorldWindowState& w = s.WorldWindow;
  o.addList("WorldWindow", {w.xmin, w.ymin, w.xmax, w.ymax, w.divisor, w.half});
  o.addName("CurrentLineRoutine", LineRoutineName(s));
  return o.finish();
}

}  // namespace sis::host
