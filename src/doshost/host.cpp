// The DOS host: a small host application that runs the driver image inside
// DOSBox. It loads and relocates the driver as a host does, plays a call list
// (src/host/call_list.h) and writes every result, printed text and snapshot
// into a result file:
//
//   SISHOST DRIVER CALLS RESULT [/W]
//
// With /W it waits for a key at the end of every session that left the
// planar mode on, so a person can look at the picture.
//
// Compiled with g++ -m16 as a .COM program, so DS = ES = SS = CS throughout;
// other segments are reached through the far helpers below.
#include <cstdint>

#include "driver/frame/image_layout.h"
#include "host/call_list.h"

namespace {

using namespace sis;

// SysCall gets nothing but a pointer to this block, so the order and size of the fields must agree
// with the assembly in start.S.
struct SysRegs {
  uint16_t ax, bx, cx, dx, si, di, ds, es, flags;
};

}  // namespace

// start.S
extern "C" {
[[gnu::regparm(2)]] void SysCall(SysRegs* r, uint32_t vector);
void DriverCall();
void Int10Hook();
void Int21Hook();
extern uint32_t Original10, Original21, CallTarget;
// PlayCall fills CallTarget, CallCount, CallDs and CallWords before DriverCall and reads the After
// words once it has returned. They are plain globals, so one call's results must be written out
// before the next call is made.
extern uint16_t CallCount, CallDs, CallSpBefore, CallWords[calls::MaxWords];
extern uint16_t AfterFlags, AfterAx, AfterBx, AfterCx, AfterDx, AfterSi, AfterDi, AfterBp, AfterSp, AfterDs, AfterSs;
extern uint16_t HookAx, HookDx, HookDs;
// Only the address matters: HostMain takes it as the end of the memory the program needs.
extern char __end[];
}

namespace {

// DOS functions, in AH.
namespace dos {
constexpr uint8_t PrintChar = 0x02, CreateFile = 0x3C, OpenFile = 0x3D, CloseFile = 0x3E, ReadFile = 0x3F,
                  WriteFile = 0x40, Seek = 0x42, Allocate = 0x48, Free = 0x49, Resize = 0x4A, Exit = 0x4C,
                  ListOfLists = 0x52;
}
// Video BIOS functions, in AH.
namespace bios {
constexpr uint8_t SetMode = 0x00, GetMode = 0x0F;
}
constexpr uint32_t DosVector = 0x21, VideoVector = 0x10;
// Packs AH and AL into one AX value: Function(0x4C, 1) gives 0x4C01.
constexpr uint16_t Function(uint8_t ah, uint8_t al = 0) { return static_cast<uint16_t>((ah << 8) | al); }

constexpr uint16_t CarryFlag = 0x0001;
constexpr uint16_t VideoSegment = 0xA000;
constexpr uint16_t BankPort = 0x3CD;
constexpr uint16_t GraphicsIndexPort = 0x3CE;
constexpr uint16_t GraphicsDataPort = 0x3CF;
constexpr uint8_t ReadMapSelect = 4;
constexpr uint16_t ChunkBytes = 0x8000;
constexpr uint16_t ScratchParagraphs = static_cast<uint16_t>(calls::ScratchBytes / 16);
constexpr uint8_t TextMode = 3;

// The sentinels DriverCall leaves in the registers the convention keeps.
constexpr uint16_t SentinelBx = 0xB2B2, SentinelCx = 0xC3C3, SentinelSi = 0x5E5E, SentinelDi = 0xD1D1,
                   SentinelBp = 0xB9B9;

// In a .COM program this is also the segment of the PSP, of every global and of the stack, so it
// turns a near pointer into a far one.
uint16_t OwnSegment() {
  uint16_t s;
  asm volatile("movw %%cs, %w0" : "=r"(s));
  return s;
}

uint8_t FarRead8(uint16_t segment, uint16_t offset) {
  uint8_t v;
  // FS carries the segment so that DS and ES keep the values compiled code relies on. The offset
  // is widened to 32 bits because 32-bit addressing accepts any general register, while 16-bit
  // addressing accepts only a few.
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %b0" : "=q"(v) : "r"(segment), "r"(uint32_t{offset}) : "memory");
  return v;
}
void FarWrite8(uint16_t segment, uint16_t offset, uint8_t v) {
  asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%1)" : : "r"(segment), "r"(uint32_t{offset}), "q"(v) : "memory");
}
// Two byte reads rather than one word read, so a word at offset 0xFFFF takes its high byte from
// offset 0 of the same segment.
uint16_t FarRead16(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(FarRead8(segment, offset) | (FarRead8(segment, static_cast<uint16_t>(offset + 1)) << 8));
}
void FarWrite16(uint16_t segment, uint16_t offset, uint16_t v) {
  FarWrite8(segment, offset, static_cast<uint8_t>(v));
  FarWrite8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(v >> 8));
}

uint8_t In8(uint16_t port) {
  uint8_t v;
  asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
  return v;
}
void Out8(uint16_t port, uint8_t v) { asm volatile("outb %b0, %w1" : : "a"(v), "Nd"(port)); }

// DS and ES start as the program's own segment, so a near pointer placed in DX or BX is already
// complete. A call on far memory must replace them, as transfer() and Free() do.
SysRegs Dos(uint16_t ax) {
  SysRegs r{};
  r.ax = ax;
  r.ds = r.es = OwnSegment();
  return r;
}
// DOS reports failure in the carry flag. The registers come back in r either way, which
// BeginSession uses to get the largest block size out of a refused request.
bool Call21(SysRegs& r) {
  SysCall(&r, DosVector);
  return (r.flags & CarryFlag) == 0;
}

uint8_t BiosMode() {
  SysRegs r{};
  r.ax = Function(bios::GetMode);
  SysCall(&r, VideoVector);
  // Bit 7 is the BIOS flag for a mode set without clearing the screen, so it is dropped before
  // modes are compared: 0x83 becomes 3.
  return static_cast<uint8_t>(r.ax & 0x7F);
}

void SetTextMode() {
  SysRegs r{};
  r.ax = Function(bios::SetMode, TextMode);
  SysCall(&r, VideoVector);
}

// Neither writes out buffered results nor restores the interrupt vectors. Once the result file is
// open or the hooks are in, leave through Stop() instead.
[[noreturn]] void Exit(uint8_t code) {
  SysRegs r = Dos(Function(dos::Exit, code));
  Call21(r);
  __builtin_unreachable();
}

void Print(const char* text) {
  while (*text) {
    SysRegs r = Dos(Function(dos::PrintChar));
    r.dx = static_cast<uint8_t>(*text++);
    Call21(r);
  }
}

// A DOS file handle with a small buffer for the many short fields.
class File {
 public:
  // Resets the buffer and the error state, so one object can serve file after file, as Image does
  // for every session. A failed open shows only in the return value, not in ok(). Creating empties
  // a file that already exists.
  bool open(const char* name, bool create) {
    SysRegs r = Dos(Function(create ? dos::CreateFile : dos::OpenFile));
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
    head_ = fill_ = 0;
    writing_ = create;
    ok_ = true;
    if (!Call21(r)) return false;
    handle_ = r.ax;
    return true;
  }
  void close() {
    flush();
    SysRegs r = Dos(Function(dos::CloseFile));
    r.bx = handle_;
    Call21(r);
  }

  // Reading: from the buffer first, then straight into the far destination.
  bool read(uint16_t segment, uint16_t offset, uint32_t bytes) {
    while (bytes > 0) {
      // Buffered bytes come earlier in the file than anything DOS would deliver next, so they must
      // be used up first. With 100 bytes buffered, a read of 5000 copies those 100 and then
      // fetches the remaining 4900 directly, since that is at least the buffer's 4096.
      if (head_ < fill_) {
        FarWrite8(segment, offset++, buffer_[head_++]);
        --bytes;
        continue;
      }
      if (bytes >= sizeof buffer_) {
        uint16_t n = bytes > ChunkBytes ? ChunkBytes : static_cast<uint16_t>(bytes);
        if (transfer(dos::ReadFile, segment, offset, n) != n) return false;
        // Only the offset moves, never the segment, so a single read must not run past the end of
        // its segment. BeginSession therefore loads the image in pieces, each with its own
        // segment.
        offset = static_cast<uint16_t>(offset + n);
        bytes -= n;
        continue;
      }
      // A short refill is normal near the end of the file; only a refill of zero bytes counts as
      // failure.
      fill_ = transfer(dos::ReadFile, OwnSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(buffer_)),
                       sizeof buffer_);
      head_ = 0;
      if (fill_ == 0) return false;
    }
    return true;
  }
  bool read(void* into, uint16_t bytes) {
    return read(OwnSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(into)), bytes);
  }
  uint8_t u8() {
    uint8_t v = 0;
    // The read stands before && so that it runs even after an earlier failure, while ok_ stays
    // false once it has been cleared. Callers can thus take a whole record and check ok() once at
    // its end. At the end of the file the value is 0.
    ok_ = read(&v, 1) && ok_;
    return v;
  }
  uint16_t u16() {
    uint16_t v = 0;
    ok_ = read(&v, 2) && ok_;
    return v;
  }
  uint32_t u32() {
    uint32_t v = 0;
    ok_ = read(&v, 4) && ok_;
    return v;
  }
  bool seek(uint32_t position) {
    // The buffered bytes belong to the old position and would otherwise be returned after the
    // move. Bytes waiting to be written would be lost here as well, so this is for files opened
    // for reading.
    head_ = fill_ = 0;
    SysRegs r = Dos(Function(dos::Seek));
    r.bx = handle_;
    r.cx = static_cast<uint16_t>(position >> 16);
    r.dx = static_cast<uint16_t>(position);
    return Call21(r);
  }

  // Writing: short fields gather in the buffer, blocks go out from where they lie.
  void write(uint16_t segment, uint16_t offset, uint32_t bytes) {
    // Short pieces join the buffer. Longer ones first flush it, so that the bytes reach the file
    // in the order they were written.
    if (bytes < 64) {
      for (uint32_t i = 0; i < bytes; ++i) put(FarRead8(segment, static_cast<uint16_t>(offset + i)));
      return;
    }
    flush();
    while (bytes > 0) {
      uint16_t n = bytes > ChunkBytes ? ChunkBytes : static_cast<uint16_t>(bytes);
      if (transfer(dos::WriteFile, segment, offset, n) != n) ok_ = false;
      offset = static_cast<uint16_t>(offset + n);
      // When the offset wraps to 0 the segment moves on by 0x1000 paragraphs, which is 64 KB. From
      // offset 0, 100000 bytes go out as 32768 at 0, 32768 at 0x8000, then 32768 and 1696 from the
      // next segment. The wrap must land exactly on 0, so a block that crosses a 64 KB limit has
      // to start at a multiple of ChunkBytes.
      if (offset == 0) segment = static_cast<uint16_t>(segment + 0x10000 / 16);
      bytes -= n;
    }
  }
  void put(uint8_t v) {
    // Emptying a full buffer before the store keeps the index below 4096.
    if (fill_ == sizeof buffer_) flush();
    buffer_[fill_++] = v;
  }
  void put16(uint16_t v) {
    put(static_cast<uint8_t>(v));
    put(static_cast<uint8_t>(v >> 8));
  }
  void flush() {
    // Files being read use the same buffer and fill count, so without the writing_ test close()
    // would write their read-ahead back.
    if (!writing_ || fill_ == 0) return;
    if (transfer(dos::WriteFile, OwnSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(buffer_)), fill_) !=
        fill_)
      ok_ = false;
    // The buffer is emptied even after a failed write, so put() still has room; the loss is
    // remembered in ok_.
    fill_ = 0;
  }
  bool ok() const { return ok_; }

 private:
  uint16_t transfer(uint8_t function, uint16_t segment, uint16_t offset, uint16_t bytes) {
    SysRegs r = Dos(Function(function));
    r.bx = handle_;
    r.cx = bytes;
    r.ds = segment;
    r.dx = offset;
    // A DOS error becomes a count of 0, so callers need just one comparison with the count they
    // asked for to catch both errors and short transfers, such as a full disk.
    return Call21(r) ? r.ax : 0;
  }

  uint16_t handle_ = 0;
  uint8_t buffer_[4096];
  uint16_t head_ = 0, fill_ = 0;
  bool ok_ = true;
  bool writing_ = false;
};

// Result is shared by the record players and the interrupt hooks. Text the driver prints during a
// call therefore lands in the file ahead of that call's TagReturned record.
File List, Result, Image;
char DriverName[80], ListName[80], ResultName[80], Option[80];
bool WaitForKey = false;

// Filled straight from the first 12 bytes of the call list, so the field order, the sizes and the
// little-endian words are the file format itself.
struct ListHeader {
  char magic[4];
  uint16_t version, stateOffset, stateBytes, bandField;
};
ListHeader Header;

struct Session {
  uint16_t loadSegment = 0, dataSegment = 0, scratchSegment = 0;
  // The segment stays 0 until a DriverInit call has filled it in; PlayCall takes 0 to mean there
  // is no entry table yet.
  uint16_t entryTableSegment = 0, entryTableOffset = 0;
  uint32_t scratchBytes = 0;
  bool open = false;
};
Session Current;
bool Hooked = false;

// Does nothing when the hooks are not in, so Stop() may call it at any point. Original10 and
// Original21 hold the offset in the low word and the segment in the high word.
void Unhook() {
  if (!Hooked) return;
  asm volatile("cli");
  FarWrite16(0, 0x40, static_cast<uint16_t>(Original10));
  FarWrite16(0, 0x42, static_cast<uint16_t>(Original10 >> 16));
  FarWrite16(0, 0x84, static_cast<uint16_t>(Original21));
  FarWrite16(0, 0x86, static_cast<uint16_t>(Original21 >> 16));
  asm volatile("sti");
  Hooked = false;
}

void Hook() {
  // Vector n lies at 0000:4n, offset first and then segment, so 10h is at 0x40 and 21h at 0x84.
  // Interrupts stay off so that none can run through a half-written vector. The old vectors are
  // not saved here; Original10 and Original21 must already hold them.
  asm volatile("cli");
  FarWrite16(0, 0x40, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&Int10Hook)));
  FarWrite16(0, 0x42, OwnSegment());
  FarWrite16(0, 0x84, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&Int21Hook)));
  FarWrite16(0, 0x86, OwnSegment());
  asm volatile("sti");
  Hooked = true;
}

// The vectors are restored first, because they must not point into this program once DOS has taken
// its memory back. The reason goes into the result file as tag, length and text, and then to the
// screen. Result must already be open.
[[noreturn]] void Stop(const char* why) {
  Unhook();
  uint16_t n = 0;
  while (why[n]) ++n;
  Result.put(calls::TagStopped);
  Result.put16(n);
  for (uint16_t i = 0; i < n; ++i) Result.put(static_cast<uint8_t>(why[i]));
  Result.close();
  Print("SISHOST: ");
  Print(why);
  Print("\r\n");
  Exit(1);
}

// Writes exactly four digits from the last to the first and no terminating zero, so it can
// overwrite a gap inside a longer text.
void Hex4(char* at, uint16_t v) {
  for (int i = 3; i >= 0; --i, v = static_cast<uint16_t>(v >> 4)) at[i] = "0123456789ABCDEF"[v & 15];
}

// On failure *segment is left as it was, and the size DOS could have granted is not passed on.
bool Allocate(uint16_t paragraphs, uint16_t* segment) {
  SysRegs r = Dos(Function(dos::Allocate));
  r.bx = paragraphs;
  if (!Call21(r)) return false;
  *segment = r.ax;
  return true;
}
void Free(uint16_t segment) {
  SysRegs r = Dos(Function(dos::Free));
  r.es = segment;
  Call21(r);
}

void FarFill(uint16_t segment, uint32_t bytes) {
  // Each pass starts at offset 0 of a segment 0x800 paragraphs further on, so areas over 64 KB
  // work: 100000 bytes take three passes of 32768 and one of 1696. ES is saved around the fill
  // because compiled code expects it to equal DS.
  for (; bytes > 0; segment = static_cast<uint16_t>(segment + ChunkBytes / 16)) {
    uint32_t count = bytes > ChunkBytes ? ChunkBytes : bytes, at = 0;
    bytes -= count;
    asm volatile("pushw %%es\n\tmovw %w2, %%es\n\trep stosb\n\tpopw %%es"
                 : "+c"(count), "+D"(at)
                 : "r"(segment), "a"(0u)
                 : "memory");
  }
}

// Every block the driver or an earlier session left owned by this program
// goes back to DOS; only the program's own block stays.
void FreeSessionBlocks() {
  SysRegs r = Dos(Function(dos::ListOfLists));
  Call21(r);
  // The word just before the DOS list of lists is the segment of the first memory control block.
  // Each such block is one paragraph: a kind byte ('Z' marks the last), the owner at 1 and the
  // size in paragraphs at 3, with the memory itself starting one paragraph later.
  uint16_t mcb = FarRead16(r.es, static_cast<uint16_t>(r.bx - 2));
  uint16_t owner = OwnSegment();
  uint16_t environment = FarRead16(owner, 0x2C);
  uint16_t found[64];
  int count = 0;
  while (count < 64) {
    uint8_t kind = FarRead8(mcb, 0);
    if (kind != 'M' && kind != 'Z') Stop("the DOS memory chain is broken");
    uint16_t blockOwner = FarRead16(mcb, 1), size = FarRead16(mcb, 3);
    uint16_t block = static_cast<uint16_t>(mcb + 1);
    // For a .COM program the block's segment equals the PSP segment, so block == owner is the
    // running program. Its environment, found through PSP:2Ch, is kept too. Blocks are gathered
    // first and freed after the walk, so the chain does not change underfoot.
    if (blockOwner == owner && block != owner && block != environment) found[count++] = block;
    if (kind == 'Z') break;
    // A control block at 0x1000 with size 0x20 has its memory at 0x1001 and the next control block
    // at 0x1021.
    mcb = static_cast<uint16_t>(block + size);
  }
  for (int i = 0; i < count; ++i) Free(found[i]);
}

// Free blocks below the largest one are taken, so that DOS hands out the
// driver's blocks from one free area, as on the emulated PC.
void ClaimHoles() {
  // A request DOS must refuse makes it merge adjacent free blocks first.
  uint16_t none = 0;
  if (Allocate(0xFFFF, &none)) Stop("DOS granted all of memory");
  SysRegs r = Dos(Function(dos::ListOfLists));
  Call21(r);
  uint16_t mcb = FarRead16(r.es, static_cast<uint16_t>(r.bx - 2));
  uint16_t holes[64], sizes[64], largest = 0;
  int count = 0;
  while (count < 64) {
    uint8_t kind = FarRead8(mcb, 0);
    if (kind != 'M' && kind != 'Z') Stop("the DOS memory chain is broken");
    uint16_t owner = FarRead16(mcb, 1), size = FarRead16(mcb, 3);
    if (owner == 0) {
      holes[count] = static_cast<uint16_t>(mcb + 1);
      sizes[count++] = size;
      if (size > largest) largest = size;
    }
    if (kind == 'Z') break;
    mcb = static_cast<uint16_t>(mcb + 1 + size);
  }
  bool kept = false;
  for (int i = 0; i < count; ++i) {
    // If several blocks share the largest size, the first of them stays free and the others are
    // taken.
    if (sizes[i] == largest && !kept) {
      kept = true;
      continue;
    }
    uint16_t at = 0;
    // Going up the chain, every lower hole is already taken, so a first-fit DOS should answer with
    // this very block. Any other address means memory is not laid out as assumed, and the run
    // stops. The claimed blocks belong to this program, so FreeSessionBlocks() returns them at the
    // end of the session.
    if (!Allocate(sizes[i], &at) || at != holes[i]) Stop("cannot take a free block below the largest");
  }
}

void EndSession() {
  if (!Current.open) return;
  // The wait comes before anything else is undone, while the picture is still on the screen.
  if (WaitForKey && BiosMode() == calls::TsengMode) asm volatile("int $0x16" : : "a"(0) : "cc", "memory");
  FreeSessionBlocks();
  if (BiosMode() != TextMode) SetTextMode();
  Current = Session{};
}

// As a DOS host loads an overlay: a block for the load image and the memory
// the header asks for beyond it, at the load segment the list names (a
// spacer block below takes up the difference), the image read in and the
// load segment added to every relocated word.
void BeginSession(uint16_t wanted) {
  EndSession();
  SetTextMode();
  File& image = Image;
  if (!image.open(DriverName, false)) Stop("cannot open the driver file");
  uint16_t mz[14];
  if (!image.read(mz, sizeof mz) || mz[0] != 0x5A4D) Stop("the driver file is not an MZ executable");
  // The header counts 512-byte pages and the bytes used in the last one, where 0 means a full
  // page. Three pages with 100 bytes in the last give 1536 - 412 = 1124 bytes.
  uint32_t fileBytes = uint32_t{mz[2]} * 512u - (mz[1] ? 512u - mz[1] : 0u);
  uint32_t headerBytes = uint32_t{mz[4]} * 16u;
  uint32_t loadBytes = fileBytes - headerBytes;
  uint16_t paragraphs = static_cast<uint16_t>((loadBytes + 15) / 16 + mz[5]);

  ClaimHoles();
  // The free memory starts as zeros, as on a machine just switched on, so
  // blocks the driver takes hold nothing of an earlier session.
  uint16_t free = 0, largest = 0;
  SysRegs probe = Dos(Function(dos::Allocate));
  // A request that cannot be met makes DOS return the size of the largest free block in BX. That
  // whole block is then taken, zeroed and given back.
  probe.bx = 0xFFFF;
  if (Call21(probe)) Stop("DOS granted all of memory");
  largest = probe.bx;
  if (!Allocate(largest, &free)) Stop("no memory");
  FarFill(free, uint32_t{largest} * 16u);
  Free(free);
  // The scratch block goes below the driver, so the free memory above the
  // driver is what it is on the emulated PC.
  uint32_t scratch = ScratchParagraphs;
  if (wanted != 0) {
    if (wanted <= free + 1u) Stop("the load segment lies below the free memory");
    // Every DOS block is preceded by a one-paragraph control block, hence the - 1. If the gap
    // below the wanted segment is smaller than the usual scratch size, the scratch block shrinks
    // to fill it exactly.
    if (uint32_t{wanted} - free - 1u < scratch) scratch = uint32_t{wanted} - free - 1u;
  }
  if (!Allocate(static_cast<uint16_t>(scratch), &Current.scratchSegment)) Stop("no memory for the scratch block");
  Current.scratchBytes = scratch * 16u;
  // This is where the next block would start. With scratch at 0x1000, 0x400 paragraphs long, next
  // is 0x1401. For a wanted segment of 0x1800 the spacer gets 0x3FE paragraphs, its successor's
  // control block sits at 0x17FF, and the driver lands at 0x1800.
  uint16_t next = static_cast<uint16_t>(Current.scratchSegment + scratch + 1);
  if (wanted != 0 && next < wanted) {
    uint16_t spacer = 0;
    if (!Allocate(static_cast<uint16_t>(wanted - next - 1), &spacer)) Stop("no memory below the load segment");
  }
  uint16_t load = 0;
  if (!Allocate(paragraphs, &load)) Stop("no memory for the driver");
  if (wanted != 0 && load != wanted) {
    static char text[] = "the driver landed at 0000, not at 0000";
    // 21 and 34 are the positions of the two 0000 groups; changing the wording means changing them
    // as well.
    Hex4(text + 21, load);
    Hex4(text + 34, wanted);
    Stop(text);
  }
  if (!image.seek(headerBytes)) Stop("cannot read the driver file");
  for (uint32_t done = 0; done < loadBytes; done += ChunkBytes) {
    uint32_t n = loadBytes - done < ChunkBytes ? loadBytes - done : ChunkBytes;
    // Each chunk gets its own segment and offset 0, so an image larger than 64 KB loads without
    // the offset wrapping.
    if (!image.read(static_cast<uint16_t>(load + done / 16), 0, n)) Stop("cannot read the driver file");
  }
  if (!image.seek(mz[12])) Stop("cannot read the driver file");
  for (uint16_t i = 0; i < mz[3]; ++i) {
    uint16_t at[2];
    if (!image.read(at, sizeof at)) Stop("cannot read the relocations");
    // An entry is an offset followed by a segment relative to the load image. With load at 0x2000,
    // the entry 0010:0004 adds 0x2000 to the word at 2010:0004.
    uint16_t segment = static_cast<uint16_t>(load + at[1]);
    FarWrite16(segment, at[0], static_cast<uint16_t>(FarRead16(segment, at[0]) + load));
  }
  image.close();

  Current.loadSegment = load;
  // Has to follow the relocation loop, so that a relocated segment value is read in its final
  // form.
  Current.dataSegment = FarRead16(load, driver::layout::DataSegmentWord);
  FarFill(Current.scratchSegment, Current.scratchBytes);
  Current.open = true;
  Result.put(calls::TagBegin);
  Result.put16(Current.loadSegment);
  Result.put16(Current.dataSegment);
  Result.put16(Current.scratchSegment);
  Result.put16(static_cast<uint16_t>(Current.scratchBytes / 16));
}

struct Range {
  uint16_t offset, bytes;
};

// Reads and checks the whole record before calling the driver, so a truncated list never leads to
// a call with made-up words. After the call it writes the registers and then the requested scratch
// ranges.
void PlayCall() {
  if (!Current.open) Stop("a call before the session began");
  uint8_t target = List.u8();
  uint8_t count = List.u8();
  uint32_t mask = List.u32();
  if (count > calls::MaxWords) Stop("too many words for one call");
  for (uint8_t i = 0; i < count; ++i) {
    uint16_t w = List.u16();
    // The scratch segment is known only at run time, so the list marks the words that need it:
    // mask 5 replaces words 0 and 2. The listed word is read regardless, to keep the position in
    // the list right.
    CallWords[i] = (mask >> i) & 1 ? Current.scratchSegment : w;
  }
  uint16_t writes = List.u16();
  for (uint16_t i = 0; i < writes; ++i) {
    uint16_t offset = List.u16(), bytes = List.u16();
    // Added in 32 bits, because a 16-bit sum such as 0xFFFF + 2 would wrap to 1 and pass the test.
    if (uint32_t{offset} + bytes > Current.scratchBytes) Stop("a write lies beyond the scratch block");
    if (!List.read(Current.scratchSegment, offset, bytes)) Stop("the call list ends inside a write");
  }
  Range reads[32];
  uint16_t readCount = List.u16();
  if (readCount > 32) Stop("too many reads for one call");
  for (uint16_t i = 0; i < readCount; ++i) {
    reads[i].offset = List.u16();
    reads[i].bytes = List.u16();
    if (uint32_t{reads[i].offset} + reads[i].bytes > Current.scratchBytes) Stop("a read lies beyond the scratch block");
  }
  if (!List.ok()) Stop("the call list ends inside a call");

  uint16_t offset = driver::layout::InitJump;
  if (target != calls::SlotDriverInit) {
    if (Current.entryTableSegment == 0) Stop("an entry call before DriverInit");
    // The table holds one 16-bit offset per entry, so target 3 is read 6 bytes in. The entries
    // share the table's own segment.
    offset = FarRead16(Current.entryTableSegment, static_cast<uint16_t>(Current.entryTableOffset + 2 * target));
  }
  CallTarget =
      offset | (uint32_t{target == calls::SlotDriverInit ? Current.loadSegment : Current.entryTableSegment} << 16);
  CallCount = count;
  CallDs = Current.scratchSegment;
  DriverCall();

  Result.put(calls::TagReturned);
  Result.put16(AfterAx);
  Result.put16(AfterDx);
  Result.put16(AfterFlags);
  Result.put16(static_cast<uint16_t>(AfterSp - CallSpBefore));
  // From here on registers go out as differences from what they held at the call, so 0 means the
  // driver kept them. For DS and SS this also makes the result independent of where the host and
  // the scratch block lie.
  Result.put16(static_cast<uint16_t>(AfterBx - SentinelBx));
  Result.put16(static_cast<uint16_t>(AfterCx - SentinelCx));
  Result.put16(static_cast<uint16_t>(AfterSi - SentinelSi));
  Result.put16(static_cast<uint16_t>(AfterDi - SentinelDi));
  Result.put16(static_cast<uint16_t>(AfterBp - SentinelBp));
  Result.put16(static_cast<uint16_t>(AfterDs - Current.scratchSegment));
  Result.put16(static_cast<uint16_t>(AfterSs - OwnSegment()));
  for (uint16_t i = 0; i < readCount; ++i) Result.write(Current.scratchSegment, reads[i].offset, reads[i].bytes);

  if (target == calls::SlotDriverInit && count == 2) {
    namespace LR = driver::load_request;
    // The two words of a DriverInit call are the segment and offset of its load request. The entry
    // table's address is read from there after the return, and later entry calls depend on it.
    uint16_t segment = CallWords[0], request = CallWords[1];
    Current.entryTableOffset = FarRead16(segment, static_cast<uint16_t>(request + LR::EntryTableOffset));
    Current.entryTableSegment = FarRead16(segment, static_cast<uint16_t>(request + LR::EntryTableSegment));
  }
}

// The adapter's registers a screen read changes, put back afterwards so the
// driver finds them as it left them.
struct ReadRegisters {
  uint8_t index, readMap, bank;
  ReadRegisters() {
    // The index must be saved before it is changed, since reading the read map means pointing the
    // index at it.
    index = In8(GraphicsIndexPort);
    Out8(GraphicsIndexPort, ReadMapSelect);
    readMap = In8(GraphicsDataPort);
    bank = In8(BankPort);
  }
  ~ReadRegisters() {
    Out8(GraphicsIndexPort, ReadMapSelect);
    Out8(GraphicsDataPort, readMap);
    Out8(BankPort, bank);
    // The index goes back last, because restoring the read map needs it to point there first.
    Out8(GraphicsIndexPort, index);
  }
  void select(uint8_t plane, uint8_t readBank) {
    Out8(GraphicsIndexPort, ReadMapSelect);
    Out8(GraphicsDataPort, plane);
    // The upper four bits choose the bank for reading. The lower four stay as the driver set them:
    // a saved 0x12 with read bank 3 becomes 0x32.
    Out8(BankPort, static_cast<uint8_t>((readBank << 4) | (bank & 0x0F)));
  }
};

// The visible part of the four planes, read through the window by read map
// select, a bank at a time.
void WritePlanes() {
  ReadRegisters saved;
  for (uint8_t plane = 0; plane < 4; ++plane) {
    for (uint32_t done = 0; done < calls::ScreenPlaneBytes; done += ChunkBytes) {
      // The address splits into a 64 KB bank and an offset in the window: 0x18000 is bank 1,
      // offset 0x8000. A 32 KB chunk never crosses a bank, so one select per chunk is enough.
      saved.select(plane, static_cast<uint8_t>(done >> 16));
      Result.write(VideoSegment, static_cast<uint16_t>(done), ChunkBytes);
    }
  }
}

void PlaySnapshot() {
  uint8_t parts = List.u8();
  Result.put(calls::TagSnapshot);
  Result.put(parts);
  if (parts & calls::SnapState) Result.write(Current.dataSegment, Header.stateOffset, Header.stateBytes);
  bool shown = BiosMode() == calls::TsengMode;
  if (parts & calls::SnapScreen) {
    Result.put(shown ? 1 : 0);
    if (shown) WritePlanes();
  }
  if (parts & calls::SnapPixels) {
    // The coordinates are read even when the planar mode is off, since the next record follows
    // them in the list; the four plane bytes are then written as 0.
    uint16_t count = List.u16();
    ReadRegisters saved;
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t x = List.u16(), y = List.u16();
      // One byte in each plane covers eight pixels, and that whole byte is written. For x = 13, y
      // = 2 it is byte 1 of the third row.
      uint32_t address = uint32_t{y} * calls::BytesPerRow + x / 8u;
      Result.put(shown ? 1 : 0);
      for (uint8_t plane = 0; plane < 4; ++plane) {
        saved.select(plane, static_cast<uint8_t>(address >> 16));
        Result.put(shown ? FarRead8(VideoSegment, static_cast<uint16_t>(address)) : 0);
      }
    }
  }
  if (parts & calls::SnapBand) {
    // The driver's field holds a segment. With 0 there, only the zero word goes out and no data
    // follows.
    uint16_t band = FarRead16(Current.dataSegment, Header.bandField);
    Result.put16(band);
    if (band != 0) Result.write(band, 0, calls::BandBytes);
  }
  if (!List.ok()) Stop("the call list ends inside a snapshot");
}

// The three names from the command tail at PSP:80h.
void ReadCommandLine() {
  char* names[4] = {DriverName, ListName, ResultName, Option};
  uint8_t length = FarRead8(OwnSegment(), 0x80);
  // The PSP lies at the start of the program's own segment: the length byte at 80h, the text from
  // 81h.
  uint16_t at = 0x81, end = static_cast<uint16_t>(0x81 + length);
  for (char* name : names) {
    while (at < end && FarRead8(OwnSegment(), at) == ' ') ++at;
    int n = 0;
    while (at < end && n < 79) {
      char c = static_cast<char>(FarRead8(OwnSegment(), at));
      if (c == ' ' || c == '\r') break;
      name[n++] = c;
      ++at;
    }
    name[n] = 0;
    // Only the option may be missing. The result file is not open yet, so this path uses Print and
    // Exit rather than Stop.
    if (n == 0 && name != Option) {
      Print("usage: SISHOST DRIVER CALLS RESULT [/W]\r\n");
      Exit(2);
    }
  }
  WaitForKey = (Option[0] == '/' && (Option[1] == 'W' || Option[1] == 'w') && Option[2] == 0);
}

}  // namespace

// Hooks, run by start.S on the host's own stack.
extern "C" [[gnu::used]] void OnPrint() {
  // The text ends at '$', which is not written. It is measured first because the record puts the
  // length ahead of the text.
  uint16_t n = 0;
  while (n < 0xFFFF && FarRead8(HookDs, static_cast<uint16_t>(HookDx + n)) != '$') ++n;
  Result.put(calls::TagPrinted);
  Result.put16(n);
  Result.write(HookDs, HookDx, n);
}

extern "C" [[gnu::used]] void OnSetMode() {
  uint8_t mode = static_cast<uint8_t>(HookAx & 0x7F);
  // Must run before the BIOS changes the mode, while the planes still hold the picture and
  // BiosMode() still reports the old mode. Setting the same mode again writes no record.
  if (BiosMode() == calls::TsengMode && mode != calls::TsengMode) {
    Result.put(calls::TagLeftPlanar);
    WritePlanes();
  }
}

extern "C" [[gnu::used]] int HostMain() {
  // Keep only what the program needs, so DOS has the rest to give out.
  SysRegs shrink = Dos(Function(dos::Resize));
  // DOS gives a .COM program its memory in one large block, and the session's allocations would
  // fail without this. The size runs from the PSP up to __end, rounded up to a paragraph, so
  // everything the program uses must lie below __end.
  shrink.bx = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__end) + 15) / 16);
  if (!Call21(shrink)) {
    Print("SISHOST: cannot shrink its own block\r\n");
    return 1;
  }
  ReadCommandLine();
  // Until this succeeds, errors can only be printed, because Stop() writes into the result file.
  if (!Result.open(ResultName, true)) {
    Print("SISHOST: cannot create the result file\r\n");
    return 1;
  }
  for (char c : calls::ResultMagic) Result.put(static_cast<uint8_t>(c));
  Result.put16(calls::Version);
  if (!List.open(ListName, false)) Stop("cannot open the call list");
  if (!List.read(&Header, sizeof Header)) Stop("the call list has no header");
  for (int i = 0; i < 4; ++i)
    if (Header.magic[i] != calls::ListMagic[i]) Stop("the call list does not start with SISC");
  if (Header.version != calls::Version) Stop("the call list has another version");
  Hook();
  while (true) {
    uint8_t tag = List.u8();
    // Checked before the tag is looked at, since a read past the end also returns a value, 0.
    if (!List.ok()) Stop("the call list has no end record");
    if (tag == calls::TagBegin) {
      BeginSession(List.u16());
    } else if (tag == calls::TagCall) {
      PlayCall();
    } else if (tag == calls::TagSnapshot) {
      PlaySnapshot();
    } else if (tag == calls::TagEnd) {
      break;
    } else {
      Stop("unknown record in the call list");
    }
  }
  EndSession();
  Unhook();
  Result.put(calls::TagEnd);
  Result.close();
  List.close();
  // Asked after close(), so a failure in the last flush is counted too.
  return Result.ok() ? 0 : 1;
}
