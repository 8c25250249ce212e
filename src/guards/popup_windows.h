#pragma once
// Small windows that pages open with a size (login and authorisation dialogs, QR codes,
// pickers): each gets a closable window of its own over the window it came from, kept until
// the page or the user closes it. A request without a size is not a popup; the caller loads it
// in the same web view.
#include "web/web_engine.h"

namespace orv {

class PopupWindows {
public:
  // Either a width or a height given is enough.
  static bool isPopup(const WindowFeatures& features) {
    return features.width.has_value() || features.height.has_value();
  }
};

}  // namespace orv
