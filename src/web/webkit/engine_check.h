#pragma once

namespace orv {

// Creates one web-engine configuration object, so that a broken engine installation fails
// here rather than later. Needs no display.
bool webEngineWorks();

}  // namespace orv
