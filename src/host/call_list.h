// The call list: the calls of one or more host scripts in the binary form the
// DOS host (src/doshost) plays inside DOSBox, and the form of the results it
// writes back. Both sides include this file; docs/dosbox.md describes it.
//
// Every number is little-endian. A call list is the header, then records, each
// starting with its tag byte:
//
//   header   "SISC", u16 version, u16 state offset, u16 state bytes, u16 offset
//            of the BandBuffer's segment word, all within the driver's data
//            segment
//   'B'      begin a session: u16 load segment (0: where DOS puts it). The
//            driver file is loaded afresh and relocated, nothing of an earlier
//            session stays allocated, the video mode is text mode 3.
//   'C'      a far call: u8 target (SlotDriverInit or the slot), u8 word count
//            n, u32 scratch mask (bit i: word i is the segment of a far pointer
//            into the host's scratch block), n u16 words in push order; u16
//            write count, each write u16 offset, u16 length and the bytes,
//            stored into the scratch block before the call; u16 read count,
//            each read u16 offset, u16 length, returned after the call.
//   'S'      a snapshot: u8 parts (SnapState, SnapScreen, SnapBand), and with
//            SnapPixels u16 count and that many u16 x, u16 y
//   'E'      the end of the list
//
// The results are the header "SISR", u16 version, then records:
//
//   'B'      a session began: u16 load segment, u16 data segment, u16
//            scratch segment
//   'P'      text printed through DOS function 09h: u16 length, the bytes
//   'L'      the driver left the planar mode (a mode set away from it): the
//            visible planes as they were, ScreenPlaneBytes of plane 0 to 3
//   'R'      a call returned: u16 ax, u16 dx, u16 flags, then the change
//            (after minus before) of sp, bx, cx, si, di, bp, ds and ss as u16,
//            then the bytes of each read in order
//   'S'      a snapshot: u8 parts; with SnapState the state bytes; with
//            SnapScreen u8 shown (0: not in the planar mode) and, when shown,
//            the visible planes; with SnapPixels, for each pixel u8 shown and
//            its byte in planes 0 to 3; with SnapBand u16 segment and, when
//            not 0, BandBytes
//   'X'      the host stopped: u16 length, the reason
//   'E'      the end: every record was played
#pragma once

#include <cstdint>

namespace sis::calls {

inline constexpr char ListMagic[4] = {'S', 'I', 'S', 'C'};
inline constexpr char ResultMagic[4] = {'S', 'I', 'S', 'R'};
inline constexpr uint16_t Version = 1;

inline constexpr uint8_t TagBegin = 'B';
inline constexpr uint8_t TagCall = 'C';
inline constexpr uint8_t TagSnapshot = 'S';
inline constexpr uint8_t TagEnd = 'E';
inline constexpr uint8_t TagPrinted = 'P';
inline constexpr uint8_t TagLeftPlanar = 'L';
inline constexpr uint8_t TagReturned = 'R';
inline constexpr uint8_t TagStopped = 'X';

inline constexpr uint8_t SlotDriverInit = 0xFF;
inline constexpr uint8_t MaxWords = 32;

inline constexpr uint8_t SnapState = 1;
inline constexpr uint8_t SnapScreen = 2;
inline constexpr uint8_t SnapBand = 4;
inline constexpr uint8_t SnapPixels = 8;

// The visible part of one plane: 1024 rows of 160 bytes, 2.5 banks.
inline constexpr uint32_t ScreenPlaneBytes = 1024u * 160u;
inline constexpr uint16_t BytesPerRow = 160;
inline constexpr uint32_t BandBytes = 16384;
inline constexpr uint32_t ScratchBytes = 0x10000;

// The 1280 x 1024 16-colour planar mode as the driver numbers it and as
// DOSBox's Tseng BIOS numbers it.
inline constexpr uint8_t DriverMode = 0x39;
inline constexpr uint8_t TsengMode = 0x3D;

}  // namespace sis::calls
