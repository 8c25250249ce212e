#pragma once
// Script values of the engine (messages, evaluation results) as JSON.
#include <jsc/jsc.h>

#include <optional>

#include "util/json.h"

namespace orv::wk {

// A JSC value as JSON: null for undefined and null; none for what JSON cannot hold. The same
// value as the engine's JSON text of it would give when parsed.
std::optional<Json> toJson(JSCValue* value);

}  // namespace orv::wk
