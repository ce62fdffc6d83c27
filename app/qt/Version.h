// The program's version, shown in the title ("NetKivo3 v1.0") and the about box.
#pragma once

namespace kivo::gui {

constexpr double kVersion = 1.0;

}  // namespace kivo::gui
