// The driver image as the host finds it, the load handshake, and the far-call
// convention every entry keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/frame/entry_table.h"
#include "driver_fixture.h"
#include "host/host.h"
#include "host/image.h"

namespace sis::test {
namespace {

// These offsets into the load image adjoin one another. The jump takes bytes 0 to 2 and the far
// pointer 3 to 6; the banner runs from 7 for 80 bytes to 0x57, the return stubs take 28 bytes to
// 0x73, and the table's 52 words take 104 bytes to 0xDB, where the init body starts.
constexpr uint16_t EntryTableOffset = 0x0073;
constexpr uint16_t DriverInitBodyOffset = 0x00DB;
constexpr uint16_t LoadBannerOffset = 0x0007;
constexpr size_t LoadBannerBytes = 80;
constexpr uint16_t ReturnStubsOffset = 0x0057;
// Data paragraphs kept resident (0x2920 / 16) and the two the driver adds.
constexpr uint16_t ResidentDataParagraphs = 658 + 2;
// As arrays, this and Version let sizeof count the closing zero byte, which the tests below
// compare as well.
constexpr char Description[] = "SiS 20X 1280x1024 16 color";
constexpr char Version[] = "   X4.21a   26-JUL-93\r\n";

// Reads a little-endian word, so the bytes 73 00 give 0x0073. The caller must make sure that at +
// 1 lies inside the vector.
uint16_t Word(const std::vector<uint8_t>& v, size_t at) { return static_cast<uint16_t>(v[at] | (v[at + 1] << 8)); }

// The zero-terminated text at a far address of the emulated PC, at most limit bytes.
std::string FarText(platform::Pc& pc, FarPtr at, size_t limit = 256) {
  // The offset wraps within its segment after 0xFFFF, as 16-bit addressing does. Text without a
  // zero byte inside the limit gets a marker appended, so a comparison fails visibly instead of
  // reading on.
  std::string s;
  for (size_t i = 0; i < limit; ++i) {
    uint8_t c = pc.read8(at.segment, static_cast<uint16_t>(at.offset + i));
    if (c == 0) return s;
    s.push_back(static_cast<char>(c));
  }
  return s + "<no terminator>";
}

// ---------------------------------------------------------------------------
// The image file.

class FrameImage : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use mz and
  // dataParagraph unchecked. The size check covers the jump, the banner, the stubs and the whole
  // entry table, all of which end by DriverInitBodyOffset.
  void SetUp() override {
    file = host::DriverImage();
    std::string error;
    auto read = host::ReadMz(file, &error);
    ASSERT_TRUE(read.has_value()) << error;
    mz = *read;
    ASSERT_GT(mz.load.size(), size_t{DriverInitBodyOffset});
    dataParagraph = Word(mz.load, 5);
  }

  // The complete file with its header; mz.load holds only the part that goes into memory, so
  // offsets into the two differ.
  std::vector<uint8_t> file;
  host::MzImage mz;
  uint16_t dataParagraph = 0;  // the far pointer's segment word before relocation
};

TEST_F(FrameImage, HeaderEntersAtOffsetZero) {
  EXPECT_EQ(file[0], 'M');
  EXPECT_EQ(file[1], 'Z');
  EXPECT_EQ(mz.initialCs, 0);
  EXPECT_EQ(mz.initialIp, 0);
}

TEST_F(FrameImage, FixedCodeLayout) {
  const std::vector<uint8_t>& code = mz.load;
  // A near jump: E9 and a displacement from the end of the instruction.
  ASSERT_EQ(code[0], 0xE9);
  // The displacement counts from byte 3, the end of the jump. To reach 0xDB it must be 0xD8,
  // stored as E9 D8 00.
  EXPECT_EQ(static_cast<uint16_t>(3 + Word(code, 1)), DriverInitBodyOffset);

  // The far pointer at 3 has its segment word relocated.
  bool relocated = std::any_of(mz.relocations.begin(), mz.relocations.end(),
                               [](FarPtr r) { return r.segment == 0 && r.offset == 5; });
  // The relocation has to be written as 0:5; an equivalent address with another segment would not
  // match.
  EXPECT_TRUE(relocated) << "no relocation for the description pointer's segment";

  // CB is a plain far return and CA nn nn a far return that also drops nn bytes of arguments. The
  // stubs therefore drop 0, 2, 4 and so on up to 18 bytes, in 1 + 9 * 3 = 28 bytes of code.
  const std::vector<uint8_t> stubs = {0xCB, 0xCA, 0x02, 0x00, 0xCA, 0x04, 0x00, 0xCA, 0x06, 0x00,
                                      0xCA, 0x08, 0x00, 0xCA, 0x0A, 0x00, 0xCA, 0x0C, 0x00, 0xCA,
                                      0x0E, 0x00, 0xCA, 0x10, 0x00, 0xCA, 0x12, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(code.begin() + ReturnStubsOffset, code.begin() + EntryTableOffset), stubs);
}

TEST_F(FrameImage, LoadBannerIsOneLineOfEightyBytes) {
  std::string banner(mz.load.begin() + LoadBannerOffset, mz.load.begin() + LoadBannerOffset + LoadBannerBytes);
  ASSERT_EQ(banner.size(), LoadBannerBytes);
  // DOS prints a string up to its '$', so the terminator is the last of the 80 bytes and 77 remain
  // for the text.
  EXPECT_EQ(banner.substr(LoadBannerBytes - 3), "\r\n$") << "banner: " << banner;
  std::string text = banner.substr(0, LoadBannerBytes - 3);
  // A '$' inside the text would end the printing early, so it counts as unprintable here.
  auto printable = [](char c) { return c >= 0x20 && c < 0x7F && c != '$'; };
  // Comparing positions instead of a plain yes or no makes a failure show the index of the first
  // bad character.
  EXPECT_EQ(std::find_if_not(text.begin(), text.end(), printable) - text.begin(), std::ssize(text))
      << "the banner's text stops early: " << banner;
}

TEST_F(FrameImage, EntryTableNamesRoutinesInTheCode) {
  std::set<uint16_t> seen;
  for (int n = 0; n < driver::EntryCount; ++n) {
    // Slot n lies at 0x73 + 2n, so the last, slot 51, is the word at 0xD9.
    uint16_t at = Word(mz.load, EntryTableOffset + 2u * static_cast<unsigned>(n));
    // A routine must lie after the start of the init body and before the data segment, and no two
    // slots may share one; insert reports a repeated offset through its second member.
    EXPECT_GT(at, DriverInitBodyOffset) << "slot " << n;
    EXPECT_LT(at, dataParagraph * 16u) << "slot " << n;
    EXPECT_TRUE(seen.insert(at).second) << "slot " << n << " shares its routine offset";
  }
}

TEST_F(FrameImage, DataSegmentFollowsTheCodeWithTheTexts) {
  ASSERT_GT(dataParagraph * 16u, DriverInitBodyOffset);
  // Both bounds are needed before the slice below, which would otherwise run past the end of the
  // image.
  ASSERT_LT(dataParagraph * 16u, mz.load.size());
  std::vector<uint8_t> data(mz.load.begin() + dataParagraph * 16, mz.load.end());

  uint16_t descriptionAt = Word(mz.load, 3);
  // The + 1 allows the description, zero byte included, to end exactly at the last byte of the
  // data.
  ASSERT_LT(descriptionAt + sizeof(Description), data.size() + 1);
  // Building both strings with an explicit length brings the zero byte into the comparison.
  EXPECT_EQ(std::string(data.begin() + descriptionAt, data.begin() + descriptionAt + sizeof(Description)),
            std::string(Description, sizeof(Description)));

  // VersionText with its CR LF and zero byte; where it lies is the build's choice.
  std::string version(Version, sizeof(Version));
  EXPECT_NE(std::search(data.begin(), data.end(), version.begin(), version.end()), data.end());

  // ResidentSize keeps everything the image loads.
  EXPECT_LE((mz.load.size() + 15) / 16, size_t{dataParagraph} + ResidentDataParagraphs);
}

TEST(FrameImageLoaded, DescriptionPointerIsRelocated) {
  host::Host h;
  platform::Pc& pc = h.pc();
  // FarPtr takes the offset first and the segment second, the order in which the two words lie in
  // memory.
  FarPtr description{pc.read16(h.loadSegment(), 3), pc.read16(h.loadSegment(), 5)};
  // The file holds a segment relative to the start of the image; after loading, the word must hold
  // the real data segment.
  EXPECT_EQ(description.segment, h.dataSegment());
  EXPECT_GT(h.dataSegment(), h.loadSegment());
  EXPECT_EQ(FarText(pc, description), Description);
  EXPECT_EQ(pc.read8(description.segment, static_cast<uint16_t>(description.offset + sizeof(Description) - 1)), 0);
}

TEST(FrameImageReader, RefusesBrokenFiles) {
  const std::vector<uint8_t> good = host::DriverImage();
  // Returns a copy of the good file with one little-endian word replaced, so each case differs
  // from a valid image in a single field.
  auto patched = [&](size_t at, uint16_t value) {
    std::vector<uint8_t> f = good;
    f[at] = static_cast<uint8_t>(value);
    f[at + 1] = static_cast<uint8_t>(value >> 8);
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  // The value 0x4D5A is stored low byte first and so spells ZM. Word 4 is the page count, and one
  // page more claims data the file lacks. Word 8 is the header size in paragraphs, so 16 times
  // that puts the relocation table just past the header. The last case sets the segment word of
  // the first relocation entry, which follows its offset word.
  const Case cases[] = {
      {"empty", {}},
      {"no MZ signature", patched(0, 0x4D5A)},
      {"no pages", patched(4, 0)},
      {"longer than the file", patched(4, static_cast<uint16_t>(Word(good, 4) + 1))},
      {"relocation table beyond the header", patched(0x18, static_cast<uint16_t>(Word(good, 8) * 16))},
      {"relocation beyond the load image", patched(Word(good, 0x18) + 2, 0xFFFF)},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(host::ReadMz(c.file, &error).has_value()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::string error;
  auto mz = host::ReadMz(good, &error);
  ASSERT_TRUE(mz.has_value()) << error;
  // Writing the parsed image back must give the same bytes, which shows that the reader drops
  // nothing from the good file.
  EXPECT_EQ(host::WriteMz(*mz), good);
}

// ---------------------------------------------------------------------------
// DriverInit.

struct InitCase {
  const char* name;
  uint16_t signature;
  // When false, the request's colour count must keep the value the caller put there.
  bool writesColorCount;
  bool driverLoads;  // resizes its block and prints the banner
};

// 0xA55A only asks for the colour count. 0xA55B also makes the driver shrink its block and print
// the banner. The other three values do the resize and banner but leave the colour count alone,
// including 0xA55C, which guards against a range check in place of an exact match.
constexpr InitCase InitCases[] = {
    {"HostLoads", 0xA55A, true, false}, {"DriverLoads", 0xA55B, true, true},      {"Zero", 0x0000, false, true},
    {"Other", 0x1234, false, true},     {"NextToHostLoads", 0xA55C, false, true},
};

class DriverInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(DriverInit, FillsTheRequestAsTheSignatureAsks) {
  const InitCase& c = GetParam();
  host::Host h;
  platform::Dos& dos = h.pc().dos();
  const uint16_t codeSegment = h.loadSegment();
  // The distance between the segments is the code's size in paragraphs; adding the data paragraphs
  // gives what the driver should report and keep.
  const uint16_t resident = static_cast<uint16_t>(h.dataSegment() - codeSegment + ResidentDataParagraphs);
  // The host gave the image more than it needs, so a resize shows.
  const uint16_t given = static_cast<uint16_t>(resident + 0x80);
  ASSERT_TRUE(dos.resize(codeSegment, given).ok);
  // The counters are read after the resize above, so the differences below cover driverInit alone.
  const uint32_t dosCalls = dos.callCount();
  const uint32_t biosCalls = h.pc().bios().callCount();

  // UnsetColorCount serves as a marker: if it comes back, the driver did not write the field.
  host::InitResult r = h.driverInit(c.signature, host::Host::UnsetColorCount);

  // The resident size is returned for each signature, even when the driver leaves its block as it
  // was.
  EXPECT_EQ(r.ax, resident);
  EXPECT_EQ(r.interfaceLevel, 13);
  EXPECT_EQ(r.entryTableAddress, (FarPtr{EntryTableOffset, codeSegment}));
  EXPECT_EQ(r.colorCount, c.writesColorCount ? 16 : host::Host::UnsetColorCount);

  auto blocks = dos.blocks();
  auto image = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.segment == codeSegment; });
  ASSERT_NE(image, blocks.end());
  // The 0x80 spare paragraphs are given back only when the driver does the resize itself.
  EXPECT_EQ(image->paragraphs, c.driverLoads ? resident : given);

  std::string banner;
  if (c.driverLoads) {
    // Collects the text as DOS would print it, stopping before the '$'. When the host loads the
    // driver the string stays empty, so the console must be empty too.
    for (uint16_t i = LoadBannerOffset; h.pc().read8(codeSegment, i) != '$'; ++i)
      banner.push_back(static_cast<char>(h.pc().read8(codeSegment, i)));
  }
  EXPECT_EQ(dos.console(), banner);
  // The two calls are the resize and the printing of the banner.
  EXPECT_EQ(dos.callCount() - dosCalls, c.driverLoads ? 2u : 0u);

  // Nothing else is set up at load time.
  EXPECT_EQ(h.pc().bios().callCount(), biosCalls);
  driver::DriverState s = h.state();
  EXPECT_EQ(s.GraphicsModeEntered, 0);
  EXPECT_EQ(s.ScaleMapSegment, 0);
  EXPECT_EQ(s.BandBuffer.segment, 0);
}

INSTANTIATE_TEST_SUITE_P(Signatures, DriverInit, ::testing::ValuesIn(InitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DriverInitResize, FailureGoesUnnoticed) {
  host::Host h;
  platform::Dos& dos = h.pc().dos();
  const uint16_t codeSegment = h.loadSegment();
  const uint16_t resident = static_cast<uint16_t>(h.dataSegment() - codeSegment + ResidentDataParagraphs);
  // Hem the image's block in so that it cannot grow back to ResidentSize.
  const uint16_t small = 0x20;
  ASSERT_TRUE(dos.resize(codeSegment, small).ok);
  // Taking the largest free block after the shrink leaves the image's block no room to grow.
  ASSERT_TRUE(dos.allocate(dos.largestFree()).ok);

  host::InitResult r = h.driverInit(0xA55B);

  // The answers are the same as after a successful resize, so a caller cannot tell from them that
  // the block is too small.
  EXPECT_EQ(r.ax, resident);
  EXPECT_EQ(r.interfaceLevel, 13);
  EXPECT_EQ(r.entryTableAddress, (FarPtr{EntryTableOffset, codeSegment}));
  EXPECT_EQ(r.colorCount, 16);
  EXPECT_FALSE(dos.console().empty());
  auto blocks = dos.blocks();
  auto image = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.segment == codeSegment; });
  ASSERT_NE(image, blocks.end());
  // Proves that the resize did fail; without it the test could pass on a block that had grown.
  EXPECT_EQ(image->paragraphs, small);
}

// ---------------------------------------------------------------------------
// The EntryTable and the calling convention.

struct SlotContract {
  const char* name;
  // Bytes of arguments the routine itself removes from the stack on return, not counting the far
  // return address.
  uint8_t bytes;
  driver::ResultKind result;
};

// Slot order, bytes removed and result register of every entry, as the host
// relies on them.
constexpr driver::ResultKind None = driver::ResultKind::None, Ax = driver::ResultKind::Ax, Al = driver::ResultKind::Al,
                             DxAx = driver::ResultKind::DxAx;
// The position in this list is the slot number, so a line inserted or moved shifts the numbers of
// those after it. The list is kept apart from the driver's own table on purpose of comparison: a
// changed byte count there fails the test below. Line, for example, takes four words and so
// removes 8 bytes.
constexpr SlotContract Slots[driver::EntryCount] = {
    {"OpenGraphics", 10, Ax},
    {"CloseGraphics", 0, None},
    {"AllocateResources", 10, Ax},
    {"ReleaseResources", 0, None},
    {"GetBandBuffer", 0, DxAx},
    {"ShowDriverInfo", 0, None},
    {"GetMaxXY", 8, None},
    {"GetColor", 0, Al},
    {"SetColor", 2, None},
    {"GetScale", 0, Ax},
    {"SetScale", 2, None},
    {"SetClipWindow", 8, None},
    {"SetOrigin", 4, None},
    {"PlaceCursor", 6, None},
    {"SetCursorStyle", 2, Al},
    {"PushState", 0, None},
    {"PopState", 0, None},
    {"DrawArc", 16, None},
    {"WorldQuarterArc", 34, None},
    {"BoldLine", 8, None},
    {"BoldLineRel", 4, None},
    {"DrawCircle", 10, None},
    {"DrawCircleRel", 10, None},
    {"PatternLine", 8, None},
    {"PatternLineRel", 4, None},
    {"DrawDotGrid", 2, None},
    {"DrawDotGridOffset", 6, None},
    {"SetWorldWindow", 20, None},
    {"Line", 8, None},
    {"LineRel", 4, None},
    {"MoveTo", 4, None},
    {"MoveRel", 4, None},
    {"DrawBitmapRel", 18, None},
    {"TextAt", 10, None},
    {"TextRel", 10, None},
    {"StrokeTextAt", 12, None},
    {"StrokeTextRel", 12, None},
    {"CountedTextAt", 8, None},
    {"CountedTextRel", 8, None},
    {"CountedStrokeTextAt", 10, None},
    {"CountedStrokeTextRel", 10, None},
    {"WorldLine", 22, None},
    {"WorldCircle", 14, None},
    {"ClearRect", 8, None},
    {"FillRect", 8, None},
    {"InvertRect", 8, None},
    {"SetHighlightMode", 0, None},
    {"SetNormalMode", 0, None},
    {"SetXorMode", 0, None},
    {"SaveRect", 8, None},
    {"RestoreRect", 0, None},
    {"CaptureBand", 8, None},
};

TEST(EntryTableSlots, MatchTheHostContract) {
  for (int n = 0; n < driver::EntryCount; ++n) {
    const driver::EntrySlot& e = driver::EntryTable[static_cast<size_t>(n)];
    SCOPED_TRACE(Slots[n].name);
    // The table must be in slot order, because other code indexes it by slot number.
    EXPECT_EQ(e.slot, n);
    EXPECT_STREQ(e.name, Slots[n].name);
    EXPECT_EQ(e.bytes, Slots[n].bytes);
    EXPECT_EQ(e.result, Slots[n].result);
  }
}

class CallingConvention : public DriverTest {
 protected:
  // Argument words that do no harm in any entry: small values, far pointers to
  // zeroed scratch memory.
  std::vector<uint16_t> harmlessWords(const driver::EntrySlot& e) {
    // A Dword or Far argument contributes two words, so the list can be longer than argCount. For
    // a far pointer the segment goes ahead of the offset.
    std::vector<uint16_t> words;
    for (int k = 0; k < e.argCount; ++k) {
      switch (e.args[static_cast<size_t>(k)].kind) {
        case driver::ArgKind::Word:
        case driver::ArgKind::Byte: words.push_back(1); break;
        case driver::ArgKind::Dword:
          words.push_back(0);
          words.push_back(1);
          break;
        case driver::ArgKind::Far: {
          // Each pointer gets its own zeroed 256 bytes, so an entry that reads through it finds
          // zeros and one that writes does not disturb another argument.
          FarPtr p = host.alloc(256);
          const std::vector<uint8_t> zeros(256, 0);
          host.write(p, zeros);
          words.push_back(p.segment);
          words.push_back(p.offset);
          break;
        }
      }
    }
    return words;
  }
};

TEST_F(CallingConvention, EveryBuiltSlotRemovesExactlyItsArguments) {
  open(2);
  call("SetClipWindow", {0, 0, 15, 15});
  call("SetOrigin", {0, 0});
  // Slot order, with the two that give the resources back at the end so that
  // every other entry runs with its buffers in place.
  std::vector<int> order;
  // The loop below calls OpenGraphics and AllocateResources again with harmless words; only the
  // two releasing entries are held back here.
  for (int n = 0; n < driver::EntryCount; ++n)
    if (n != driver::slot::CloseGraphics && n != driver::slot::ReleaseResources) order.push_back(n);
  order.push_back(driver::slot::ReleaseResources);
  order.push_back(driver::slot::CloseGraphics);

  int called = 0;
  for (int n : order) {
    if (!host::Host::built(n)) continue;
    const driver::EntrySlot& e = driver::EntryTable[static_cast<size_t>(n)];
    SCOPED_TRACE(e.name);
    // Releases the scratch blocks of the previous entry before harmlessWords allocates new ones,
    // so they do not pile up over the loop.
    host.resetScratch();
    std::vector<uint16_t> words = harmlessWords(e);
    ASSERT_NO_THROW(host.call(n, words));
    ++called;
    // Both register sets belong to the call just made, so they are read after it. For Line, SP
    // must end 4 + 8 = 12 above its value on entry.
    const host::CpuRegs& before = host.callerRegs();
    const host::CpuRegs& after = host.lastRegs();
    // The far return address and the arguments.
    EXPECT_EQ(after.sp - before.sp, 4 + Slots[n].bytes);
    // AX and DX are not compared, because results come back in them.
    EXPECT_EQ(after.bx, before.bx);
    EXPECT_EQ(after.cx, before.cx);
    EXPECT_EQ(after.si, before.si);
    EXPECT_EQ(after.di, before.di);
    EXPECT_EQ(after.bp, before.bp);
    EXPECT_EQ(after.ds, before.ds);
    EXPECT_EQ(after.ss, before.ss);
    // The direction flag must be clear on return, or string instructions in the caller would run
    // backwards.
    EXPECT_EQ(after.flags & host::CpuRegs::DirectionFlag, 0);
  }
  // Fails if the loop skipped each slot as not built, which would otherwise pass unnoticed.
  EXPECT_GT(called, 0);
}

TEST_F(CallingConvention, UnbuiltSlotIsRefused) {
  for (int n = 0; n < driver::EntryCount; ++n) {
    if (host::Host::built(n)) continue;
    const driver::EntrySlot& e = driver::EntryTable[static_cast<size_t>(n)];
    // The word count matches what the slot expects, so a refusal cannot be blamed on the
    // arguments.
    std::vector<uint16_t> words(e.bytes / 2u, 0);
    // The count must be unchanged afterwards, which shows that the refusal comes before any driver
    // code runs.
    const uint64_t calls = host.callCount();
    try {
      host.call(n, words);
      // Reached only when the call returns normally instead of throwing.
      ADD_FAILURE() << e.name << " was called";
    } catch (const std::logic_error& err) {
      std::string what = err.what();
      EXPECT_NE(what.find("is not built yet"), std::string::npos) << what;
      EXPECT_NE(what.find(e.name), std::string::npos) << what;
    }
    EXPECT_EQ(host.callCount(), calls) << e.name << " reached the driver";
  }
}

TEST_F(CallingConvention, ResultsComeBackInTheirRegisters) {
  OpenResult o = open();
  EXPECT_EQ(o.ax, 0);
  EXPECT_EQ(open(1, "AllocateResources").ax, 0);

  // The result is AL alone, so the high byte of AX is masked off. After opening, the colour is 15.
  EXPECT_EQ(call("GetColor").ax & 0xFF, 15);
  call("SetColor", {0x0309});  // a byte argument: only the low byte counts
  EXPECT_EQ(call("GetColor").ax & 0xFF, 9);

  host::CallResult band = call("GetBandBuffer");
  EXPECT_EQ(band.ax, 0);
  // DX holds the segment and AX the offset; the segment must be the one that opening reported.
  EXPECT_EQ(band.dx, o.band);
  EXPECT_NE(band.dx, 0);

  // The scale is 1 after opening, with no SetScale call before it.
  EXPECT_EQ(call("GetScale").ax, 1);
}

}  // namespace
}  // namespace sis::test
