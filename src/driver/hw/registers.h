// Ports, register indexes and values of the SiS 20X that the driver programs.
#pragma once

#include <cstdint>

namespace sis::driver {

inline constexpr uint16_t VideoSegment = 0xA000;
inline constexpr uint32_t WindowBytes = 0x10000;  // one bank through the window

namespace port {
inline constexpr uint16_t SequencerIndex = 0x3C4;
inline constexpr uint16_t GraphicsIndex = 0x3CE;
inline constexpr uint16_t Bank = 0x3CD;  // read bank in bits 7-4, write bank in bits 3-0
}  // namespace port

namespace reg {
inline constexpr uint8_t MapMask = 2;         // sequencer
inline constexpr uint8_t FunctionSelect = 3;  // graphics controller, data rotate 0
inline constexpr uint8_t ReadMapSelect = 4;   // graphics controller
inline constexpr uint8_t Mode = 5;            // graphics controller
}  // namespace reg

inline constexpr uint8_t FunctionAnd = 0x08;
inline constexpr uint8_t FunctionOr = 0x10;
inline constexpr uint8_t FunctionXor = 0x18;
inline constexpr uint8_t WriteMode0 = 0x00;  // read mode 0 as well
inline constexpr uint8_t WriteMode1 = 0x01;
inline constexpr uint8_t AllPlanes = 0x0F;

// Bank register steps, applied by reading the register and writing it back.
inline constexpr uint8_t BothBanksStep = 0x11;
inline constexpr uint8_t ReadBankStep = 0x10;
inline constexpr uint8_t WriteBankStep = 0x01;

namespace bios {
inline constexpr uint8_t SetMode = 0x00;
inline constexpr uint8_t SetCursor = 0x02;
inline constexpr uint8_t SelectPage = 0x05;
inline constexpr uint8_t GetMode = 0x0F;
inline constexpr uint8_t DriverMode = 0x39;
}  // namespace bios

namespace dos {
inline constexpr uint8_t PrintString = 0x09;
inline constexpr uint8_t Allocate = 0x48;
inline constexpr uint8_t Free = 0x49;
inline constexpr uint8_t Resize = 0x4A;
}  // namespace dos

}  // namespace sis::driver
