#pragma once
// The local page the main window shows until the service answers.
#include <optional>
#include <string>

#include "util/url.h"

namespace orv {

// A self-contained page with the icon, the program name and `status` (HTML-escaped), and below
// it a running progress bar, or in the error form a "重试" button that posts {"action":"retry"}
// to the "orv" handler. The icon is "AppIcon.png" relative to the page's base URL.
std::string splashPage(const std::string& status, bool error);

// The base URL to load the splash page with: the resource folder as a file URL ending in "/".
std::optional<Url> splashBaseURL(const std::string& resDir);

// Text made safe to stand in HTML content and attribute values.
std::string htmlEscaped(const std::string& text);

}  // namespace orv
