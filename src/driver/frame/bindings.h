// The entries this subsystem provides, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"
#include "driver/frame/lifecycle.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 5> FrameBindings = {{
    binding::Bind<slot::OpenGraphics, &OpenGraphics>(),
    binding::Bind<slot::CloseGraphics, &CloseGraphics>(),
    binding::Bind<slot::AllocateResources, &AllocateResources>(),
    binding::Bind<slot::ReleaseResources, &ReleaseResources>(),
    binding::Bind<slot::GetBandBuffer, &GetBandBuffer>(),
}};

}  // namespace sis::driver
