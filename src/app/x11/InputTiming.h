// SPDX-License-Identifier: MIT
// The X server's side of the overlay-click filter (MouseInput.h): its input clock, and
// whether the screen shows what a window paints.
#pragma once

#include <memory>

#include "MouseInput.h"

namespace app {

// The X server's timing over a connection of the game's own; null when the window system
// is not X11.
std::unique_ptr<InputTiming> MakeX11InputTiming();

}  // namespace app
