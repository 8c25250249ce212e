#pragma once
// The page scripts of src/scripts/, compiled into the program as a resource.
#include <string>
#include <string_view>

namespace orv {

// The text of one script by its file name ("frame_agent.js"); "" when there is none.
std::string pageScript(std::string_view name);

}  // namespace orv
