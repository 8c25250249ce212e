#pragma once
// The status poll's events: a reply names only the events newer than the poll's `since`, and
// "last_id" is the newest id the reply knows, so a shell polling every 10 s (or starting again)
// is told each event once.
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace orvdev {

using nlohmann::json;

// `since` as the shell sends it: a decimal id of 0 or more. Anything else (missing, empty,
// signed, not a number, beyond 64 bits) counts as 0: the poller has seen nothing yet.
inline std::int64_t sinceValue(const std::string& text) {
  std::int64_t value = 0;
  if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (err != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// A scripted status reply as the poll gets it. An event's id is its integer "id", else the
// reply's scripted "last_id" (the events of a reply were new at that id); an event with neither
// is never new. Anything that is not an object, or has no list of events, stays as it is.
inline json eventsSince(json reply, std::int64_t since) {
  if (!reply.is_object()) return reply;
  const auto eventsAt = reply.find("events");
  if (eventsAt == reply.end() || !eventsAt->is_array()) return reply;
  const auto integer = [](const json& v) -> std::optional<std::int64_t> {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
  };
  const auto scripted = reply.contains("last_id") ? integer(reply["last_id"]) : std::nullopt;
  std::optional<std::int64_t> newest = scripted;
  json kept = json::array();
  for (const json& event : *eventsAt) {
    auto id = event.is_object() && event.contains("id") ? integer(event["id"]) : std::nullopt;
    if (!id) id = scripted;
    if (!id) continue;
    if (!newest || *id > *newest) newest = id;
    if (*id > since) kept.push_back(event);
  }
  *eventsAt = std::move(kept);
  if (newest) reply["last_id"] = *newest;
  return reply;
}

}  // namespace orvdev
