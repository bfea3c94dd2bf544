// The sample scripts of the docs and the output the docs show for them. Each
// sample runs as the reader would run it, through the sis20x program on the
// engine of this test run, and must print exactly what its output and errors
// blocks hold; tools/docs-samples.sh writes those blocks from a real run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "temp_folder.h"

namespace sis::test {
namespace {

namespace fs = std::filesystem;

const fs::path Root = SIS_SOURCE_DIR;
constexpr const char* Regenerate = "write the blocks again with tools/docs-samples.sh";

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Sample {
  std::string script;
  bool hasOutput = false, hasErrors = false;
  std::string output, errors;  // what the doc shows on standard output and standard error
  int line = 0;                // where the sample starts in the doc
};

// The samples of one doc by name, read as tools/docs-samples.sh reads them: a
// marker line, then a fenced block. A malformed doc is a test failure.
std::map<std::string, Sample> ReadSamples(const fs::path& doc) {
  std::vector<std::string> lines;
  std::string text = ReadText(doc);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  static const std::regex marker(R"(<!-- (sample|output|errors) ([^ ]+) -->)");
  std::map<std::string, Sample> samples;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, marker)) continue;
    const std::string kind = m[1], name = m[2];
    const int at = static_cast<int>(i) + 1;
    if (i + 1 >= lines.size() || !lines[i + 1].starts_with("```")) {
      ADD_FAILURE() << doc << ":" << at << ": a fenced block must follow " << lines[i];
      continue;
    }
    std::string block;
    size_t j = i + 2;
    for (; j < lines.size() && !lines[j].starts_with("```"); ++j) block += lines[j] + "\n";
    if (j >= lines.size()) {
      ADD_FAILURE() << doc << ":" << at << ": the block after " << lines[i] << " is never closed";
      break;
    }
    i = j;
    if (kind == "sample") {
      EXPECT_EQ(samples.count(name), 0u) << doc << ":" << at << ": a second sample " << name;
      samples[name].script = block;
      samples[name].line = at;
      continue;
    }
    if (samples.count(name) == 0) {
      ADD_FAILURE() << doc << ":" << at << ": no sample " << name << " above this line";
      continue;
    }
    Sample& s = samples[name];
    (kind == "output" ? s.hasOutput : s.hasErrors) = true;
    (kind == "output" ? s.output : s.errors) = block;
  }
  return samples;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct SampleRun {
  int status = -1;
  std::string out, err;
};

// `sis20x run NAME` in a folder of its own, as the tool runs it.
SampleRun RunSample(const std::string& name, const std::string& script) {
  TempFolder folder;
  std::ofstream(folder / name, std::ios::binary) << script;
  const char* engine = TestEngine() == host::EngineKind::X86 ? " --engine x86" : "";
  // Under the leak checker the emulator library's known leak is suppressed;
  // the count of suppressions it would print is no part of the output.
  std::string command = "cd " + Quote(folder.path().string()) +
                        " && LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" " +
                        Quote(SIS_BINARY) + " run " + Quote(name) + engine + " < /dev/null > out.txt 2> err.txt";
  int raw = std::system(command.c_str());
  SampleRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadText(folder / "out.txt");
  r.err = ReadText(folder / "err.txt");
  return r;
}

std::vector<fs::path> Docs() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(Root / "docs"))
    if (e.path().extension() == ".md") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DocSamples, EachPrintsWhatTheDocShows) {
  int count = 0;
  for (const fs::path& doc : Docs()) {
    for (const auto& [name, sample] : ReadSamples(doc)) {
      SCOPED_TRACE(doc.filename().string() + ":" + std::to_string(sample.line) + " " + name);
      ++count;
      SampleRun r = RunSample(name, sample.script);
      EXPECT_EQ(r.out, sample.output) << (sample.hasOutput ? "" : "no output block; ") << Regenerate;
      EXPECT_EQ(r.err, sample.errors) << (sample.hasErrors ? "" : "no errors block; ") << Regenerate;
      if (!sample.hasErrors) {
        EXPECT_EQ(r.status, 0) << "a sample without an errors block runs cleanly";
      }
    }
  }
  // docs/host-scripts.md holds the samples of the output and of mistakes.
  EXPECT_GE(count, 3);
}

}  // namespace
}  // namespace sis::test
