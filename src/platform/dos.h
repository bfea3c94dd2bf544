// DOS as far as the driver and its host need it: a memory arena of memory
// control blocks kept in emulated memory, first-fit allocation, and the
// console that function 09h writes to.
//
// A memory control block is one paragraph just below its block: byte 0 is 'M'
// (more follow) or 'Z' (the last), word 1 the owner (0 when free), word 3 the
// block's size in paragraphs. The arena runs from the base segment up to 0xA000.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine_types.h"
#include "platform/written_pages.h"

namespace sis::platform {

namespace dosfn {
inline constexpr uint8_t PrintString = 0x09;
inline constexpr uint8_t Allocate = 0x48;
inline constexpr uint8_t Free = 0x49;
inline constexpr uint8_t Resize = 0x4A;
}  // namespace dosfn

namespace doserr {
inline constexpr uint16_t InvalidFunction = 1;
inline constexpr uint16_t ArenaDestroyed = 7;
inline constexpr uint16_t InsufficientMemory = 8;
inline constexpr uint16_t InvalidBlock = 9;
}  // namespace doserr

class Dos {
 public:
  static constexpr uint16_t DefaultArenaBase = 0x0100;
  static constexpr uint16_t ArenaEnd = 0xA000;
  static constexpr uint16_t DefaultOwner = 0x0050;
  // Function 09h stops at this many bytes when no "$" comes, so a missing
  // terminator cannot print the whole of memory.
  static constexpr uint32_t PrintLimit = 0x10000;

  struct Block {
    uint16_t segment;     // first paragraph of the block (its header is one below)
    uint16_t paragraphs;  // size, header not counted
    uint16_t owner;       // 0 when free
    bool free() const { return owner == 0; }
  };

  // Its writes to memory (the blocks' headers) are noted in `written`.
  Dos(uint8_t* ram, WrittenPages* written);

  // Lays out a new arena: one free block from base to the end (0xA000, or
  // lower for a DOS that keeps paragraphs below 640 KB for itself).
  void reset(uint16_t arenaBase = DefaultArenaBase, uint16_t arenaEnd = ArenaEnd);

  // INT 21h with AH selecting the function. Unknown functions answer error 1.
  void call(Regs& r);

  // The same services for host code, with the DOS result convention:
  // the segment or 0 on success, the error code otherwise.
  struct Result {
    bool ok;
    uint16_t value;    // segment on success (allocate), error code on failure
    uint16_t largest;  // on failure of allocate and resize: the most that could be had
  };
  Result allocate(uint16_t paragraphs);
  Result free(uint16_t segment);
  Result resize(uint16_t segment, uint16_t paragraphs);

  // The chain from the arena base; empty with ok = false when it is broken.
  std::vector<Block> blocks(bool* ok = nullptr) const;
  uint16_t largestFree() const;
  uint16_t arenaBase() const { return base_; }
  uint16_t arenaEnd() const { return end_; }

  void setOwner(uint16_t owner) { owner_ = owner == 0 ? DefaultOwner : owner; }

  const std::string& console() const { return console_; }
  std::string takeConsole();
  // Text printed elsewhere (another engine's DOS), added as 09h would add it.
  void appendConsole(const std::string& text) { console_ += text; }
  // Number of INT 21h calls made, for tests that check a path makes none.
  uint32_t callCount() const { return calls_; }

 private:
  struct Mcb {
    uint8_t kind;
    uint16_t owner;
    uint16_t size;
  };
  Mcb readMcb(uint16_t mcbSeg) const;
  void writeMcb(uint16_t mcbSeg, const Mcb& m);
  bool findBlock(uint16_t segment, uint16_t* mcbSeg) const;
  bool chainIntact() const;
  void mergeFree();
  void print(Regs& r);

  uint8_t* ram_;
  WrittenPages* written_;
  uint16_t base_ = DefaultArenaBase;
  uint16_t end_ = ArenaEnd;
  uint16_t owner_ = DefaultOwner;
  std::string console_;
  uint32_t calls_ = 0;
};

}  // namespace sis::platform
