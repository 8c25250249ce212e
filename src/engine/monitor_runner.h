#pragma once
// The monitoring plan's page runner: the rules that do not need a web view, kept apart so
// that they can be checked on their own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "util/json.h"
#include "web/web_engine.h"

namespace orv::monitor {

inline constexpr double watchdogSeconds = 600;  // a run older than this is ended on a tick
inline constexpr double settleEvery = 2.0;
inline constexpr double settleLimit = 50;       // a page is read after this, settled or not
inline constexpr std::int64_t settledLength = 600;
inline constexpr int stableReadings = 3;        // equal readings after the first one
inline constexpr double defaultWait = 10.0;
inline constexpr double defaultGap = 5.0;
inline constexpr const char* activityReason = "检查抖店后台";

// The address a plan page may be loaded from: an http or https URL, none for anything else.
std::optional<std::string> pageAddress(const Json& page);
// The page's "wait" or "gap" in seconds when it is a number, else `fallback`; never negative.
double pageSeconds(const Json& page, const char* key, double fallback);
// The text length a settle check answered: an integral number, else 0.
std::int64_t lengthOf(const ScriptResult& result);
// The ingest body of one page: its id, its captures, then either the reading result's own
// keys (when it is a text holding a JSON object) or the address the probe shows and "text".
Json ingestBody(const Json& page, const std::vector<CaptureRecord>& caps, const ScriptResult& result,
                const std::string& finalUrl);

}  // namespace orv::monitor
