#pragma once
// What may be loaded into a logged-in shop tab from outside input (the service, stored tabs,
// the main window's pages): web pages only. A javascript: address would run with the tab's
// login, a file: address would read the disk, others hand the tab to some other program.
#include <optional>
#include <string_view>

#include "util/url.h"

namespace orv {

// The address when it parses and its scheme is http or https; none otherwise.
std::optional<Url> shopTabAddress(std::string_view text);

}  // namespace orv
