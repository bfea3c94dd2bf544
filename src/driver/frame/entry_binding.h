// How an entry routine is bound to its slot: a thunk generated from the C++
// signature reads the arguments from the caller's stack by the far-call
// convention and packs the result. Each subsystem lists its entries in its own
// bindings.h; the signature of every one is checked against its slot.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "driver/driver.h"
#include "driver/frame/entries.h"
#include "driver/frame/entry_table.h"

namespace sis::driver::binding {
inline FarPtr At(FarPtr base, uint16_t offset) {
  return FarPtr{static_cast<uint16_t>(base.offset + offset), base.segment};
}

// The count words from args upward, each within args' segment: the image's
// thunks read their arguments with it.
void ReadArgumentWords(Driver& d, FarPtr args, uint16_t* words, uint16_t count);

// Each argument from its words as they lie in memory, or read in place.
template <class T>
struct Arg;
template <>
struct Arg<int16_t> {
  static constexpr ArgKind kind = ArgKind::Word;
  static int16_t from(const uint16_t* w) { return static_cast<int16_t>(w[0]); }
  static int16_t read(Driver& d, FarPtr p) { return static_cast<int16_t>(d.m.read16(p)); }
};
template <>
struct Arg<uint16_t> {
  static constexpr ArgKind kind = ArgKind::Word;
  static uint16_t from(const uint16_t* w) { return w[0]; }
  static uint16_t read(Driver& d, FarPtr p) { return d.m.read16(p); }
};
// A byte travels as a word; only its low byte counts.
template <>
struct Arg<uint8_t> {
  static constexpr ArgKind kind = ArgKind::Byte;
  static uint8_t from(const uint16_t* w) { return static_cast<uint8_t>(w[0]); }
  static uint8_t read(Driver& d, FarPtr p) { return static_cast<uint8_t>(d.m.read16(p)); }
};
// Pushed high word first, so the value lies in memory in little-endian order.
template <>
struct Arg<int32_t> {
  static constexpr ArgKind kind = ArgKind::Dword;
  static int32_t from(const uint16_t* w) { return static_cast<int32_t>(w[0] | (static_cast<uint32_t>(w[1]) << 16)); }
  static int32_t read(Driver& d, FarPtr p) {
    return static_cast<int32_t>(d.m.read16(p) | (static_cast<uint32_t>(d.m.read16(At(p, 2))) << 16));
  }
};
// Pushed segment first, so the pointer lies in memory as offset, then segment.
template <>
struct Arg<FarPtr> {
  static constexpr ArgKind kind = ArgKind::Far;
  static FarPtr from(const uint16_t* w) { return FarPtr{w[0], w[1]}; }
  static FarPtr read(Driver& d, FarPtr p) { return FarPtr{d.m.read16(p), d.m.read16(At(p, 2))}; }
};

template <class T>
struct Result;
template <>
struct Result<void> {
  static constexpr ResultKind kind = ResultKind::None;
};
template <>
struct Result<uint16_t> {
  static constexpr ResultKind kind = ResultKind::Ax;
  static EntryResult pack(uint16_t v) { return EntryResult{true, v, 0}; }
};
template <>
struct Result<uint8_t> {
  static constexpr ResultKind kind = ResultKind::Al;
  static EntryResult pack(uint8_t v) { return EntryResult{true, v, 0}; }
};
template <>
struct Result<FarPtr> {
  static constexpr ResultKind kind = ResultKind::DxAx;
  static EntryResult pack(FarPtr v) { return EntryResult{true, v.offset, v.segment}; }
};

template <auto Fn>
struct Thunk;

template <class R, class... A, R (*Fn)(Driver&, A...)>
struct Thunk<Fn> {
  static constexpr size_t N = sizeof...(A);
  static constexpr std::array<ArgKind, N> kinds{Arg<A>::kind...};

  // Offset of argument i from the word nearest the return address: the bytes
  // of every argument pushed after it.
  static constexpr uint16_t offsetOf(size_t i) {
    uint16_t o = 0;
    for (size_t k = i + 1; k < N; ++k) o = static_cast<uint16_t>(o + ArgBytes(kinds[k]));
    return o;
  }

  static constexpr bool matches(const EntrySlot& e) {
    if (e.argCount != N || e.result != Result<R>::kind) return false;
    for (size_t k = 0; k < N; ++k)
      if (e.args[k].kind != kinds[k]) return false;
    return true;
  }

  // The words of all the arguments, read in one loop: a read of its own for
  // each argument cost every thunk its address arithmetic and a call.
  static constexpr uint16_t Words = N == 0 ? 0 : (offsetOf(0) + ArgBytes(kinds[0])) / 2;

  // The image reads them with one loop that every thunk shares; natively,
  // where that loop and its buffer cost more than the reads, each argument
  // is read in place.
  template <size_t... I>
  static EntryResult invoke(Driver& d, FarPtr args, std::index_sequence<I...>) {
#if defined(SIS_REAL_MODE)
    [[maybe_unused]] uint16_t w[Words == 0 ? 1 : Words];
    if constexpr (Words != 0) ReadArgumentWords(d, args, w, Words);
#define SIS_ARGUMENT(I) Arg<A>::from(w + offsetOf(I) / 2)
#else
#define SIS_ARGUMENT(I) Arg<A>::read(d, At(args, offsetOf(I)))
#endif
    if constexpr (std::is_void_v<R>) {
      Fn(d, SIS_ARGUMENT(I)...);
      return EntryResult{true, 0, 0};
    } else {
      return Result<R>::pack(Fn(d, SIS_ARGUMENT(I)...));
    }
#undef SIS_ARGUMENT
  }

  static EntryResult call(Driver& d, FarPtr args) { return invoke(d, args, std::make_index_sequence<N>{}); }
};

struct Binding {
  uint8_t slot;
  EntryRoutine routine;
};

template <uint8_t Slot, auto Fn>
constexpr Binding Bind() {
  static_assert(Thunk<Fn>::matches(EntryTable[Slot]), "entry signature differs from its slot");
  return Binding{Slot, &Thunk<Fn>::call};
}

}  // namespace sis::driver::binding
