#pragma once
// Popup windows on GTK 4: a window transient for the opener's window (window managers centre
// such a dialog over its parent; GTK 4 itself cannot place windows), with the web view filling it.
#include <memory>

#include "guards/popup_windows.h"

namespace orv {

std::unique_ptr<PopupPort> makeGtkPopupPort();

}  // namespace orv
