#pragma once
// The page scripts of src/scripts/, compiled into the program as a resource.
#include <string>
#include <string_view>

#include "util/json.h"

namespace orv {

// The text of one script (or page) by its file name ("frame_agent.js"); "" when there is none.
std::string pageScript(std::string_view name);

// A call to a script that evaluates to a function (`source`, the text of one of the scripts):
// the source followed by `(args...);`, every argument written as a JSON literal with "<"
// escaped, so that the call may also stand in an HTML script element. "" without a source or
// when an argument cannot be written as JSON (text that is not UTF-8).
std::string scriptCall(std::string_view source, const Json& args);

}  // namespace orv
