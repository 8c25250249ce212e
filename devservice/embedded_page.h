// The start page, compiled in so the binary runs from anywhere.
#pragma once

#include <string_view>

namespace orvdev {
std::string_view embedded_index_html();
}
