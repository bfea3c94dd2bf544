// Seeded scenes drawn side by side: the same figures on the native engine, on
// the x86 engine and, when the build found cairo, on an 8-bit cairo image
// surface with antialiasing off. Each benchmark draws its whole scene once an
// iteration; the table at the end gives the time a figure took on each and the
// ratios between them.
//
//   build/bench/sis_scenes                               every family
//   build/bench/sis_scenes --benchmark_filter=discs      one family
//   build/bench/sis_scenes --benchmark_filter=Script     the script runner's cost a line
//
// The x86 engine draws the first X86Share-th of each scene (and of the script),
// so a run stays short while its per-call cost is high; its times are per
// figure like the others.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../bench_session.h"
#include "driver/data/bitmap_font.h"
#include "host/host.h"
#include "host/script.h"

#if defined(SIS_HAVE_CAIRO)
#include <cairo.h>
#endif

namespace {

using sis::bench::Session;
using sis::bench::SlotOf;

constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 1024;
constexpr int X86Share = 20;
constexpr int TextLength = 20;
constexpr int TextStrings = 16;
// The visible planes: 1024 rows of 160 bytes in each of four planes.
constexpr size_t PlaneStoreBytes = 4u * 160u * 1024u;

// splitmix64: the same numbers on every machine and library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }

 private:
  uint64_t state_;
};

enum class Kind { Line, Rect, Circle, Disc, Text, Clear, Fill };

// One figure: a line's ends, a rectangle's corners, a circle's centre and
// radius (c), or a text's place and string number (c).
struct Figure {
  int a, b, c, d;
};

struct Family {
  const char* name;
  Kind kind;
  int count;
  std::vector<Figure> (*make)(int count);
};

std::vector<Figure> Generate(int count, uint64_t seed, Figure (*one)(Random&)) {
  Random r(seed);
  std::vector<Figure> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(one(r));
  return out;
}

Figure LongLine(Random& r) {
  return {r.range(0, ScreenWidth - 1), r.range(0, ScreenHeight - 1), r.range(0, ScreenWidth - 1),
          r.range(0, ScreenHeight - 1)};
}
Figure ShortLine(Random& r) {
  int x = r.range(8, ScreenWidth - 9), y = r.range(8, ScreenHeight - 9);
  return {x, y, x + r.range(-8, 8), y + r.range(-8, 8)};
}
Figure Rect(Random& r, int lo, int hi) {
  int w = r.range(lo, hi), h = r.range(lo, hi);
  int x = r.range(0, ScreenWidth - w), y = r.range(0, ScreenHeight - h);
  return {x, y, x + w - 1, y + h - 1};
}
Figure Round(Random& r, int lo, int hi) {
  return {r.range(0, ScreenWidth - 1), r.range(0, ScreenHeight - 1), r.range(lo, hi), 0};
}
Figure Text(Random& r) {
  return {r.range(0, ScreenWidth - 8 * TextLength), r.range(7, ScreenHeight - 1), r.range(0, TextStrings - 1), 0};
}

const Family Families[] = {
    {"long_lines", Kind::Line, 20000, [](int n) { return Generate(n, 1, LongLine); }},
    {"short_lines", Kind::Line, 50000, [](int n) { return Generate(n, 2, ShortLine); }},
    {"small_rects", Kind::Rect, 50000, [](int n) { return Generate(n, 3, [](Random& r) { return Rect(r, 2, 16); }); }},
    {"large_rects", Kind::Rect, 20000,
     [](int n) { return Generate(n, 4, [](Random& r) { return Rect(r, 100, 400); }); }},
    {"circles", Kind::Circle, 50000, [](int n) { return Generate(n, 5, [](Random& r) { return Round(r, 2, 200); }); }},
    {"discs", Kind::Disc, 20000, [](int n) { return Generate(n, 6, [](Random& r) { return Round(r, 2, 100); }); }},
    {"text", Kind::Text, 20000, [](int n) { return Generate(n, 7, Text); }},
    {"clears", Kind::Clear, 200, [](int n) { return std::vector<Figure>(static_cast<size_t>(n), Figure{}); }},
    {"fills", Kind::Fill, 200, [](int n) { return std::vector<Figure>(static_cast<size_t>(n), Figure{}); }},
};

std::vector<uint8_t> TextBytes(int i) {
  std::vector<uint8_t> s{static_cast<uint8_t>(TextLength)};
  for (int k = 0; k < TextLength; ++k) s.push_back(static_cast<uint8_t>(0x21 + (i * 7 + k * 5) % 94));
  return s;
}

// The table divides each iteration's time by this count.
void CountFigures(benchmark::State& state, size_t figures) { state.counters["figures"] = static_cast<double>(figures); }

void BM_Engine(benchmark::State& state, const Family* f, sis::host::EngineKind engine) {
  std::vector<Figure> scene = f->make(f->count);
  if (engine == sis::host::EngineKind::X86) scene.resize(scene.size() / X86Share);
  Session s(engine);
  s.call("SetColor", {14});
  sis::FarPtr strings[TextStrings];
  for (int i = 0; i < TextStrings; ++i) {
    std::vector<uint8_t> bytes = TextBytes(i);
    strings[i] = s.host.alloc(static_cast<uint32_t>(bytes.size()));
    s.host.write(strings[i], bytes);
  }
  const int slot = SlotOf(f->kind == Kind::Line    ? "Line"
                          : f->kind == Kind::Rect  ? "FillRect"
                          : f->kind == Kind::Text  ? "CountedTextAt"
                          : f->kind == Kind::Clear ? "ClearRect"
                          : f->kind == Kind::Fill  ? "FillRect"
                                                   : "DrawCircle");
  std::vector<uint16_t> words;
  std::vector<std::vector<uint16_t>> calls;
  for (const Figure& g : scene) {
    switch (f->kind) {
      case Kind::Line:
      case Kind::Rect: words = {uint16_t(g.a), uint16_t(g.b), uint16_t(g.c), uint16_t(g.d)}; break;
      case Kind::Circle:
      case Kind::Disc:
        words = {uint16_t(g.a), uint16_t(g.b), uint16_t(g.c), uint16_t(g.c), uint16_t(f->kind == Kind::Disc)};
        break;
      case Kind::Text: words = {strings[g.c].segment, strings[g.c].offset, uint16_t(g.a), uint16_t(g.b)}; break;
      case Kind::Clear:
      case Kind::Fill: words = {0, 0, ScreenWidth - 1, ScreenHeight - 1}; break;
    }
    calls.push_back(words);
  }
  for (auto _ : state)
    for (const auto& w : calls) s.host.call(slot, w);
  CountFigures(state, scene.size());
}

// The script runner's own cost: a script of plain MoveTo lines, whose driver
// time the host measures, so the rest is the runner's.
constexpr int ScriptLines = 100000;

void BM_ScriptLines(benchmark::State& state, sis::host::EngineKind engine) {
  Random r(8);
  std::string text;
  const int lines = engine == sis::host::EngineKind::X86 ? ScriptLines / X86Share : ScriptLines;
  for (int i = 0; i < lines; ++i)
    text += "MoveTo " + std::to_string(r.range(0, ScreenWidth - 1)) + " " +
            std::to_string(r.range(0, ScreenHeight - 1)) + "\n";
  double driver = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sis::host::Host host(engine);
    host.driverInit();
    std::ostringstream out, err;
    sis::host::ScriptOptions options;
    options.quiet = true;
    state.ResumeTiming();
    sis::host::RunScriptText(host, text, "lines.host", out, err, options);
    driver += host.driverSeconds();
  }
  CountFigures(state, static_cast<size_t>(lines));
  state.counters["driver_s"] = driver / static_cast<double>(state.iterations());
}

// The floor the full-screen figures are held against.
void BM_Memset(benchmark::State& state) {
  std::vector<uint8_t> planes(PlaneStoreBytes);
  int value = 0;
  for (auto _ : state) {
    std::memset(planes.data(), value++ & 0xFF, planes.size());
    benchmark::ClobberMemory();
  }
  CountFigures(state, 1);
}

#if defined(SIS_HAVE_CAIRO)
// Glyphs as 8x8 one-bit masks from the driver's own font, top row first.
std::vector<cairo_surface_t*> GlyphMasks() {
  std::vector<cairo_surface_t*> out;
  for (int g = 0; g < sis::driver::BitmapFontGlyphCount; ++g) {
    cairo_surface_t* m = cairo_image_surface_create(CAIRO_FORMAT_A1, 8, 8);
    cairo_surface_flush(m);
    unsigned char* data = cairo_image_surface_get_data(m);
    int stride = cairo_image_surface_get_stride(m);
    for (int row = 0; row < 8; ++row) {
      uint8_t bits = sis::driver::PackedFont.bytes[static_cast<size_t>(g * 8 + 7 - row)];
      uint32_t word = 0;
      // A1 keeps the leftmost pixel in the lowest bit on little-endian machines.
      for (int k = 0; k < 8; ++k)
        if (bits & (0x80 >> k)) word |= 1u << k;
      std::memcpy(data + row * stride, &word, 4);
    }
    cairo_surface_mark_dirty(m);
    out.push_back(m);
  }
  return out;
}

void BM_Cairo(benchmark::State& state, const Family* f) {
  std::vector<Figure> scene = f->make(f->count);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, ScreenWidth, ScreenHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  std::vector<cairo_surface_t*> glyphs = f->kind == Kind::Text ? GlyphMasks() : std::vector<cairo_surface_t*>{};
  std::vector<std::vector<uint8_t>> strings;
  for (int i = 0; i < TextStrings; ++i) strings.push_back(TextBytes(i));
  for (auto _ : state) {
    for (const Figure& g : scene) {
      switch (f->kind) {
        case Kind::Line:
          cairo_move_to(cr, g.a + 0.5, g.b + 0.5);
          cairo_line_to(cr, g.c + 0.5, g.d + 0.5);
          cairo_stroke(cr);
          break;
        case Kind::Rect:
          cairo_rectangle(cr, g.a, g.b, g.c - g.a + 1, g.d - g.b + 1);
          cairo_fill(cr);
          break;
        case Kind::Circle:
          cairo_new_sub_path(cr);
          cairo_arc(cr, g.a + 0.5, g.b + 0.5, g.c, 0, 6.283185307179586);
          cairo_stroke(cr);
          break;
        case Kind::Disc:
          cairo_new_sub_path(cr);
          cairo_arc(cr, g.a + 0.5, g.b + 0.5, g.c + 0.5, 0, 6.283185307179586);
          cairo_fill(cr);
          break;
        case Kind::Text: {
          const std::vector<uint8_t>& s = strings[static_cast<size_t>(g.c)];
          for (int k = 0; k < TextLength; ++k)
            cairo_mask_surface(cr, glyphs[s[static_cast<size_t>(k + 1)] - 0x20], g.a + 8 * k, g.b - 7);
          break;
        }
        case Kind::Clear:
          // Cairo skips a clear of a surface it knows is clear; marking it
          // dirty makes every clear write, as the engines' clears do.
          cairo_surface_mark_dirty(surface);
          cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
          cairo_paint(cr);
          cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
          break;
        case Kind::Fill:
          cairo_rectangle(cr, 0, 0, ScreenWidth, ScreenHeight);
          cairo_fill(cr);
          break;
      }
    }
    cairo_surface_flush(surface);
  }
  for (cairo_surface_t* m : glyphs) cairo_surface_destroy(m);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  CountFigures(state, scene.size());
}
#endif

// Keeps each run's time per figure for the table at the end: processor time,
// which a machine busy with other work disturbs less than the clock on the
// wall. The x86 engine's calls also wait for the emulator's timer thread, which
// processor time does not see, and the script's driver share is measured by
// the host's clock, so those two are wall time.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      auto it = r.counters.find("figures");
      double figures = it == r.counters.end() ? 1.0 : static_cast<double>(it->second);
      // With --benchmark_repetitions the fastest repetition counts.
      const std::string name = r.benchmark_name();
      const bool wall = name.find("/x86") != std::string::npos || name.find("ScriptLines") != std::string::npos;
      double t =
          (wall ? r.real_accumulated_time : r.cpu_accumulated_time) / static_cast<double>(r.iterations) / figures;
      auto [at, fresh] = perFigure.try_emplace(name, t);
      if (!fresh && t >= at->second) continue;
      at->second = t;
      if (auto d = r.counters.find("driver_s"); d != r.counters.end())
        perFigure[name + "/driver"] = static_cast<double>(d->second) / figures;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> perFigure;
};

std::string Cell(double seconds) {
  char b[32];
  if (seconds <= 0) return "-";
  if (seconds < 1e-6)
    std::snprintf(b, sizeof b, "%.1f ns", seconds * 1e9);
  else if (seconds < 1e-3)
    std::snprintf(b, sizeof b, "%.2f us", seconds * 1e6);
  else
    std::snprintf(b, sizeof b, "%.2f ms", seconds * 1e3);
  return b;
}

std::string Ratio(double a, double b) {
  if (a <= 0 || b <= 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2fx", a / b);
  return buf;
}

void PrintTable(const std::map<std::string, double>& t) {
  auto get = [&](const std::string& name) {
    auto it = t.find(name);
    return it == t.end() ? 0.0 : it->second;
  };
  double memset = get("BM_Memset");
  std::printf("\n%-12s %7s %12s %12s %12s %11s %11s %11s\n", "scene", "figures", "native", "x86", "cairo", "x86/native",
              "native/cairo", "native/memset");
  for (const Family& f : Families) {
    std::string base = std::string("BM_Scene/") + f.name + "/";
    double native = get(base + "native"), x86 = get(base + "x86"), cairo = get(base + "cairo");
    if (native <= 0 && x86 <= 0 && cairo <= 0) continue;
    bool full = f.kind == Kind::Clear || f.kind == Kind::Fill;
    std::printf("%-12s %7d %12s %12s %12s %11s %11s %11s\n", f.name, f.count, Cell(native).c_str(), Cell(x86).c_str(),
                Cell(cairo).c_str(), Ratio(x86, native).c_str(), Ratio(native, cairo).c_str(),
                full ? Ratio(native, memset).c_str() : "");
  }
  if (memset > 0) std::printf("memset of the %zu-byte plane store: %s\n", PlaneStoreBytes, Cell(memset).c_str());
  for (const auto& e : sis::bench::Engines) {
    std::string name = std::string("BM_ScriptLines/") + e.name;
    double line = get(name), driver = get(name + "/driver");
    if (line <= 0) continue;
    std::printf("script of MoveTo lines, %s: %s a line, %s of it in the driver, %s beyond\n", e.name,
                Cell(line).c_str(), Cell(driver).c_str(), Cell(line - driver).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_Memset", BM_Memset);
  for (const auto& e : sis::bench::Engines)
    benchmark::RegisterBenchmark((std::string("BM_ScriptLines/") + e.name).c_str(), BM_ScriptLines, e.kind)
        ->Unit(benchmark::kMillisecond);
  for (const Family& f : Families) {
    std::string base = std::string("BM_Scene/") + f.name + "/";
    for (const auto& e : sis::bench::Engines)
      benchmark::RegisterBenchmark((base + e.name).c_str(), BM_Engine, &f, e.kind)->Unit(benchmark::kMillisecond);
#if defined(SIS_HAVE_CAIRO)
    benchmark::RegisterBenchmark((base + "cairo").c_str(), BM_Cairo, &f)->Unit(benchmark::kMillisecond);
#endif
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintTable(reporter.perFigure);
  benchmark::Shutdown();
  return 0;
}
