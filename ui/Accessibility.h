#pragma once

namespace zorvi::ui {

// Describes the player's own controls to assistive technology (AT-SPI on
// Linux): picture buttons as push buttons whose press action clicks them, the
// meters and level bars as read-only values, the slider as a settable value.
// Names come from each widget's accessible name. Safe to call more than once.
void InstallAccessibility();

}  // namespace zorvi::ui
