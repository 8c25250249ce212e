#pragma once
// The page a shop tab shows when its page did not open: what failed (the address and the
// engine's reason in plain words) and a "重试" link back to the address. A local page without
// scripts; every outside text in it is escaped.
#include <string>

#include "web/web_engine.h"

namespace orv {

// Why a load failed, in plain Chinese; the engine's own message for trouble without a name.
std::string loadProblemText(const WebError& error);

// The HTML of the failure page for `url`. The "重试" link is there only when the address may
// be loaded into a shop tab (http or https); it loads that address as a click on a link.
std::string failurePageHtml(const std::string& url, const WebError& error);

}  // namespace orv
