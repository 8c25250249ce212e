#pragma once
// The local page the main window shows until the service answers.
#include <optional>
#include <string>

#include "util/url.h"

namespace orv {

// A self-contained page (splash_page.html filled in by splash_page.js) with the icon, the
// program name and `status`, and below it a running progress bar, or in the error form a "重试"
// button that posts {"action":"retry"} to the "orv" handler. The texts reach the page only as
// JSON literals. The icon is "AppIcon.png" relative to the page's base URL.
std::string splashPage(const std::string& status, bool error);

// The base URL to load the splash page with: the resource folder as a file URL ending in "/".
std::optional<Url> splashBaseURL(const std::string& resDir);

}  // namespace orv
