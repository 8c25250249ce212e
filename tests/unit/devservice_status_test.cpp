// The stand-in's status replies: each event told once, whatever `since` the poll sends.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "../../devservice/status_events.h"

namespace orvdev {
namespace {

TEST(DevserviceStatus, SinceAsThePollSendsItOrHostile) {
  const struct {
    std::string text;
    std::int64_t value;
  } cases[] = {
      {"", 0},          {"0", 0},        {"41", 41},     {"-5", 0},   {"+5", 0},
      {"abc", 0},       {"12abc", 0},    {" 12", 0},     {"1.5", 0},  {"0x10", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", 0},        {std::string(5000, '9'), 0},  {std::string("4\0" "2", 3), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(sinceValue(c.text), c.value) << c.text.substr(0, 30);
}

TEST(DevserviceStatus, OnlyEventsNewerThanSinceAndTheNewestId) {
  const json reply = json::parse(R"({"unread": 3, "last_id": 101, "events": [
      {"id": 99, "title": "a"}, {"id": 100, "title": "b"}, {"title": "c"}, {"id": 103, "title": "d"},
      {"id": "104", "title": "e"}, 7, null]})");
  const auto titles = [](const json& r) {
    std::string out;
    for (const json& e : r["events"]) out += e.is_object() ? e.value("title", "?") : e.dump();
    return out;
  };
  // An event without its own id (or with a text for one) counts as the reply's "last_id".
  EXPECT_EQ(titles(eventsSince(reply, 0)), "abcde7null");
  EXPECT_EQ(titles(eventsSince(reply, 99)), "bcde7null");
  EXPECT_EQ(titles(eventsSince(reply, 101)), "d");
  EXPECT_EQ(titles(eventsSince(reply, 103)), "");
  EXPECT_EQ(titles(eventsSince(reply, std::numeric_limits<std::int64_t>::max())), "");
  for (std::int64_t since : {0, 101, 500}) {
    const json r = eventsSince(reply, since);
    EXPECT_EQ(r["last_id"], 103) << "the newest id whatever was left out";
    EXPECT_EQ(r["unread"], 3);
  }

  // Without "last_id", only events with their own ids are ever new; without events the reply
  // stays as scripted.
  EXPECT_EQ(eventsSince(json::parse(R"({"events": [{"title": "x"}, {"id": 5}]})"), 0),
            json::parse(R"({"events": [{"id": 5}], "last_id": 5})"));
  for (const char* same : {R"({"last_id": 4})", R"({"events": {"id": 9}})", R"({"last_id": "x", "events": []})",
                           "[]", "null", R"("text")"})
    EXPECT_EQ(eventsSince(json::parse(same), 2), json::parse(same)) << same;
}

}  // namespace
}  // namespace orvdev
