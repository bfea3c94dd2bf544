/*
 * Services INT 21h calls on emulated memory: allocating, freeing and resizing blocks, and
 * collecting printed text. The block chain lives only in the emulated RAM, so a program can
 * overwrite its headers; for that reason allocate, free and resize walk the whole chain before
 * they change anything. Each change goes through writeMcb, and free and resize then join
 * neighbouring free blocks. The call entry point maps registers to these methods and their results
 * back to AX, BX and carry.
 */
#include "platform/dos.h"

namespace sis::platform {

namespace {
constexpr uint8_t KindMore = 'M';
constexpr uint8_t KindLast = 'Z';
constexpr uint32_t lin(uint16_t seg) { return static_cast<uint32_t>(seg) << 4; }
}  // namespace

Dos::Dos(uint8_t* ram, WrittenPages* written) : ram_(ram), written_(written) { reset(); }

// One paragraph goes to the header, so the default arena holds 0xA000 - 0x0100 - 1 = 0x9EFF free
// paragraphs. The owner setting and the call count survive a reset.
void Dos::reset(uint16_t arenaBase, uint16_t arenaEnd) {
  base_ = arenaBase;
  end_ = arenaEnd;
  writeMcb(base_, Mcb{KindLast, 0, static_cast<uint16_t>(end_ - base_ - 1)});
  console_.clear();
}

Dos::Mcb Dos::readMcb(uint16_t mcbSeg) const {
  const uint8_t* p = ram_ + lin(mcbSeg);
  return Mcb{p[0], static_cast<uint16_t>(p[1] | (p[2] << 8)), static_cast<uint16_t>(p[3] | (p[4] << 8))};
}

void Dos::writeMcb(uint16_t mcbSeg, const Mcb& m) {
  uint8_t* p = ram_ + lin(mcbSeg);
  if (written_ != nullptr) written_->note(lin(mcbSeg), 5);
  p[0] = m.kind;
  p[1] = static_cast<uint8_t>(m.owner);
  p[2] = static_cast<uint8_t>(m.owner >> 8);
  p[3] = static_cast<uint8_t>(m.size);
  p[4] = static_cast<uint8_t>(m.size >> 8);
}

// Walks the chain; a header with a wrong signature or a block running past the
// arena's end is a destroyed arena, which DOS reports as error 7.
std::vector<Dos::Block> Dos::blocks(bool* ok) const {
  std::vector<Block> out;
  // Kept in 32 bits so that a corrupt size cannot wrap the sum back below the end. Each step
  // advances at least one paragraph, so the walk ends even on garbage.
  uint32_t seg = base_;
  for (;;) {
    if (seg >= end_) break;
    Mcb m = readMcb(static_cast<uint16_t>(seg));
    if ((m.kind != KindMore && m.kind != KindLast) || seg + 1 + m.size > end_) break;
    out.push_back(Block{static_cast<uint16_t>(seg + 1), m.size, m.owner});
    if (m.kind == KindLast) {
      if (ok) *ok = true;
      return out;
    }
    seg += 1u + m.size;
  }
  if (ok) *ok = false;
  return {};
}

bool Dos::chainIntact() const {
  bool ok = false;
  blocks(&ok);
  return ok;
}

uint16_t Dos::largestFree() const {
  uint16_t best = 0;
  for (const Block& b : blocks())
    if (b.free() && b.paragraphs > best) best = b.paragraphs;
  return best;
}

bool Dos::findBlock(uint16_t segment, uint16_t* mcbSeg) const {
  for (const Block& b : blocks()) {
    if (b.segment == segment) {
      *mcbSeg = static_cast<uint16_t>(segment - 1);
      return true;
    }
  }
  return false;
}

// Needs an intact chain, since it checks no signatures and stops only at a 'Z' header.
void Dos::mergeFree() {
  uint32_t seg = base_;
  for (;;) {
    Mcb m = readMcb(static_cast<uint16_t>(seg));
    if (m.kind == KindLast) return;
    uint32_t next = seg + 1u + m.size;
    Mcb n = readMcb(static_cast<uint16_t>(next));
    if (m.owner == 0 && n.owner == 0) {
      // The absorbed header becomes part of the block: free blocks of 0x10 and 0x20 paragraphs
      // merge into 0x31.
      m.size = static_cast<uint16_t>(m.size + 1u + n.size);
      m.kind = n.kind;
      writeMcb(static_cast<uint16_t>(seg), m);
      continue;  // the merged block may meet another free one
    }
    seg = next;
  }
}

Dos::Result Dos::allocate(uint16_t paragraphs) {
  if (!chainIntact()) return {false, doserr::ArenaDestroyed, 0};
  for (const Block& b : blocks()) {
    if (!b.free() || b.paragraphs < paragraphs) continue;
    uint16_t mcbSeg = static_cast<uint16_t>(b.segment - 1);
    Mcb m = readMcb(mcbSeg);
    if (b.paragraphs > paragraphs) {
      // Split: the rest stays free behind the new block.
      uint16_t restSeg = static_cast<uint16_t>(b.segment + paragraphs);
      // The rest inherits the old kind, so a final 'Z' moves to it before this block turns into
      // 'M'. Taking 0x10 from 0x9EFF leaves 0x9EEE; a rest of one paragraph is a header with size
      // 0.
      writeMcb(restSeg, Mcb{m.kind, 0, static_cast<uint16_t>(b.paragraphs - paragraphs - 1)});
      m.kind = KindMore;
    }
    m.owner = owner_;
    m.size = paragraphs;
    writeMcb(mcbSeg, m);
    return {true, b.segment, 0};
  }
  return {false, doserr::InsufficientMemory, largestFree()};
}

Dos::Result Dos::free(uint16_t segment) {
  if (!chainIntact()) return {false, doserr::ArenaDestroyed, 0};
  uint16_t mcbSeg;
  if (!findBlock(segment, &mcbSeg)) return {false, doserr::InvalidBlock, 0};
  Mcb m = readMcb(mcbSeg);
  m.owner = 0;
  writeMcb(mcbSeg, m);
  mergeFree();
  return {true, 0, 0};
}

Dos::Result Dos::resize(uint16_t segment, uint16_t paragraphs) {
  if (!chainIntact()) return {false, doserr::ArenaDestroyed, 0};
  uint16_t mcbSeg;
  if (!findBlock(segment, &mcbSeg)) return {false, doserr::InvalidBlock, 0};
  Mcb m = readMcb(mcbSeg);
  // The block may grow into a free block right behind it.
  uint32_t available = m.size;
  uint8_t lastKind = m.kind;
  if (m.kind == KindMore) {
    Mcb n = readMcb(static_cast<uint16_t>(segment + m.size));
    if (n.owner == 0) {
      // The neighbour's header counts as usable space too: 0x10 paragraphs before a free 0x20 give
      // 0x31. Resizing to 0x18 then leaves a free block of 0x31 - 0x18 - 1 = 0x18.
      available += 1u + n.size;
      lastKind = n.kind;
    }
  }
  // Nothing has been written yet, so a refused resize leaves the chain as it was.
  if (paragraphs > available) return {false, doserr::InsufficientMemory, static_cast<uint16_t>(available)};
  if (paragraphs < available) {
    writeMcb(static_cast<uint16_t>(segment + paragraphs),
             Mcb{lastKind, 0, static_cast<uint16_t>(available - paragraphs - 1)});
    m.kind = KindMore;
  } else {
    m.kind = lastKind;
  }
  m.size = paragraphs;
  writeMcb(mcbSeg, m);
  mergeFree();
  return {true, segment, 0};
}

void Dos::print(Regs& r) {
  for (uint32_t i = 0; i < PrintLimit; ++i) {
    // The offset wraps within DS, as the cast drops the carry.
    uint8_t c = ram_[LinearAddress(r.ds, static_cast<uint16_t>(r.dx + i))];
    if (c == '$') break;
    console_.push_back(static_cast<char>(c));
  }
  r.setAl('$');
}

void Dos::call(Regs& r) {
  ++calls_;
  Result res{true, 0, 0};
  switch (r.ah()) {
    case dosfn::PrintString:
      print(r);
      r.carry = false;
      return;
    case dosfn::Allocate:
      res = allocate(r.bx);
      if (res.ok)
        r.ax = res.value;
      else
        r.bx = res.largest;
      break;
    case dosfn::Free: res = free(r.es); break;
    case dosfn::Resize:
      res = resize(r.es, r.bx);
      if (!res.ok) r.bx = res.largest;
      break;
    default: res = {false, doserr::InvalidFunction, 0}; break;
  }
  r.carry = !res.ok;
  // On success AX keeps what the case left there: the new segment after an allocation, the
  // caller's value after a free or resize.
  if (!res.ok) r.ax = res.value;
}

std::string Dos::takeConsole() {
  std::string s;
  s.swap(console_);
  return s;
}

}  // namespace sis::platform
