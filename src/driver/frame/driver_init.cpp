/*
 * Answers the host's load request: the signature word decides whether the driver shrinks its own
 * DOS block and prints the banner, and either way the request receives the interface level and the
 * far address of the entry table.
 */
#include "driver/frame/driver_init.h"

#include "driver/frame/image_layout.h"
#include "driver/hw/registers.h"

namespace sis::driver {

namespace {
FarPtr Field(FarPtr request, uint16_t offset) {
  return FarPtr{static_cast<uint16_t>(request.offset + offset), request.segment};
}
}  // namespace

uint16_t ResidentSize(const Driver& d) {
  // Both values are segments, so the difference is already in paragraphs: code at 0x1000 and data
  // at 0x1200 give 0x200 + 0x292 + 2 = 0x494.
  uint16_t codeToData = static_cast<uint16_t>(d.m.dataSegment() - d.m.codeSegment());
  return static_cast<uint16_t>(codeToData + layout::ResidentDataBytes / 16 + layout::ResidentExtraParagraphs);
}

uint16_t DriverInit(Driver& d, FarPtr request) {
  uint16_t signature = d.m.read16(Field(request, load_request::HostSignature));
  // An unknown signature leaves the colour word untouched, yet still takes the resize and banner
  // path below.
  if (signature == SignatureHostLoads || signature == SignatureDriverLoads)
    d.m.write16(Field(request, load_request::ColorCount), ColorCountValue);
  uint16_t size = ResidentSize(d);
  if (signature != SignatureHostLoads) {
    // The image lies at the start of its own DOS block; the outcome of the
    // resize is not examined.
    Regs resize;
    resize.setAh(dos::Resize);
    resize.es = d.m.codeSegment();
    resize.bx = size;
    d.m.int21(resize);
    Regs print;
    print.setAh(dos::PrintString);
    print.ds = d.m.codeSegment();
    print.dx = layout::LoadBanner;
    d.m.int21(print);
  }
  d.m.write16(Field(request, load_request::InterfaceLevel), InterfaceLevelValue);
  d.m.write16(Field(request, load_request::EntryTableSegment), d.m.codeSegment());
  d.m.write16(Field(request, load_request::EntryTableOffset), layout::EntryTable);
  return size;
}

}  // namespace sis::driver
