#include "util/json.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(JsonParse, AcceptsJsonAndRefusesTheRest) {
  EXPECT_TRUE(parseJson("[1,2]"));
  EXPECT_TRUE(parseJson(" \"s\" "));
  for (const char* bad : {"", "{", "{\"a\":1,}", "nul", "{} extra", "\"\xff\""}) {
    EXPECT_FALSE(parseJson(bad)) << bad;
  }
  EXPECT_TRUE(parseObject("{\"a\":1}"));
  for (const char* notObject : {"[]", "1", "null", "\"x\"", "oops"}) {
    EXPECT_FALSE(parseObject(notObject)) << notObject;
  }
}

TEST(JsonParse, SerialiseIsCompactAndRefusesInvalidUtf8) {
  Json v = {{"b", {1, 2}}, {"a", "中"}};
  EXPECT_EQ(serialise(v), std::optional<std::string>("{\"a\":\"中\",\"b\":[1,2]}"));
  EXPECT_FALSE(serialise(Json{{"a", std::string("\xc3\x28")}}));
}

TEST(JsonRead, EachReaderTakesOnlyItsOwnType) {
  const Json obj = *parseObject(R"({
    "s": "text", "i": -42, "u": 9223372036854775807, "big": 9223372036854775808,
    "f": 3.0, "frac": 2.5, "huge": 1e19, "t": true, "n": null,
    "o": {"k": 1}, "a": [1, "x", {"y": 2}, "z", [], {}]
  })");

  EXPECT_EQ(text(obj, "s"), "text");
  for (const char* k : {"i", "t", "n", "o", "a", "missing"}) EXPECT_FALSE(text(obj, k)) << k;

  EXPECT_EQ(integer(obj, "i"), -42);
  EXPECT_EQ(integer(obj, "u"), INT64_MAX);
  EXPECT_EQ(integer(obj, "f"), 3);
  for (const char* k : {"big", "frac", "huge", "s", "t", "n"}) EXPECT_FALSE(integer(obj, k)) << k;

  EXPECT_EQ(number(obj, "i"), -42.0);
  EXPECT_EQ(number(obj, "frac"), 2.5);
  for (const char* k : {"s", "t", "n"}) EXPECT_FALSE(number(obj, k)) << k;

  EXPECT_EQ(boolean(obj, "t"), true);
  for (const char* k : {"i", "s", "n"}) EXPECT_FALSE(boolean(obj, k)) << k;

  EXPECT_EQ(object(obj, "o"), (Json{{"k", 1}}));
  EXPECT_FALSE(object(obj, "a"));
  EXPECT_EQ(array(obj, "a")->size(), 6u);
  EXPECT_FALSE(array(obj, "o"));

  EXPECT_EQ(objects(obj, "a"), (std::vector<Json>{Json{{"y", 2}}, Json::object()}));
  EXPECT_EQ(texts(obj, "a"), (std::vector<std::string>{"x", "z"}));
  EXPECT_TRUE(objects(obj, "o").empty());
  EXPECT_TRUE(texts(obj, "missing").empty());
}

TEST(JsonParse, NestingPastTheCapIsRefused) {
  auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // {"a":{"a":...{"a":inner}...}} with `depth` objects.
  auto objects = [](std::size_t depth, const std::string& inner) {
    std::string t;
    for (std::size_t i = 0; i < depth; ++i) t += "{\"a\":";
    return t + inner + std::string(depth, '}');
  };
  EXPECT_TRUE(parseJson(arrays(maxJsonDepth)));
  EXPECT_FALSE(parseJson(arrays(maxJsonDepth + 1)));
  EXPECT_TRUE(parseObject(objects(maxJsonDepth - 1, "{}")));
  EXPECT_TRUE(parseObject(objects(maxJsonDepth - 1, "[]")));
  EXPECT_FALSE(parseObject(objects(maxJsonDepth, "[]")));
  EXPECT_FALSE(parseObject(objects(maxJsonDepth - 1, "[[1]]")));
  // Levels that close again do not add up.
  std::string wide = "[";
  for (int i = 0; i < 1000; ++i) wide += (i ? "," : "") + arrays(maxJsonDepth - 1);
  EXPECT_TRUE(parseJson(wide + "]"));
  // A 20 MB bracket flood and a million-deep document (each a crash or a minute's work uncapped).
  EXPECT_FALSE(parseJson(std::string(20u << 20, '[')));
  EXPECT_FALSE(parseObject("{\"a\":" + arrays(1000000) + "}"));
}

TEST(JsonRead, FindersPointIntoTheDocument) {
  const Json obj = {{"o", {{"k", 1}}}, {"a", {1, {{"y", 2}}, "z", Json::object()}}, {"s", "x"}};
  ASSERT_TRUE(findObject(obj, "o"));
  EXPECT_EQ(findObject(obj, "o"), &obj["o"]);
  EXPECT_EQ(findArray(obj, "a"), &obj["a"]);
  for (const char* k : {"a", "s", "missing"}) EXPECT_FALSE(findObject(obj, k)) << k;
  for (const char* k : {"o", "s", "missing"}) EXPECT_FALSE(findArray(obj, k)) << k;
  const Json list = Json::array({1});
  EXPECT_FALSE(findObject(list, "o"));
  EXPECT_EQ(objectsIn(obj, "a"), (std::vector<const Json*>{&obj["a"][1], &obj["a"][3]}));
  EXPECT_TRUE(objectsIn(obj, "o").empty());
}

TEST(JsonRead, OnlyTextsRefusesMixedLists) {
  struct Case {
    Json holder;
    std::optional<std::vector<std::string>> want;
  };
  const Case cases[] = {
      {{{"l", {"a", "b"}}}, std::vector<std::string>{"a", "b"}},
      {{{"l", Json::array()}}, std::vector<std::string>{}},
      {{{"l", {"a", 3, "b"}}}, std::nullopt},
      {{{"l", {"a", nullptr}}}, std::nullopt},
      {{{"l", "a"}}, std::nullopt},
      {Json::object(), std::nullopt},
      {Json::array({"a"}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(onlyTexts(c.holder, "l"), c.want) << c.holder.dump();
}

TEST(JsonRead, NonObjectHolderAnswersNone) {
  for (const Json& holder : {Json::array({1}), Json("s"), Json(nullptr), Json(5)}) {
    EXPECT_FALSE(text(holder, "s"));
    EXPECT_FALSE(integer(holder, "0"));
    EXPECT_FALSE(boolean(holder, "t"));
    EXPECT_TRUE(texts(holder, "a").empty());
  }
}

}  // namespace
}  // namespace orv
