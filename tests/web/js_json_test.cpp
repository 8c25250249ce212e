// Script values as JSON: the same as the engine's own JSON text of them, parsed, for every
// kind of value a page can post, with long strings among them.
#include <gtest/gtest.h>

#include <string>

#include "web/webkit/js_json.h"

namespace orv {
namespace {

// What the engine's JSON text gives; none where it has no text or no JSON we read.
std::optional<Json> viaEngineText(JSCValue* value) {
  if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) return Json(nullptr);
  char* text = jsc_value_to_json(value, 0);
  if (!text) return std::nullopt;
  auto json = parseJson(text);
  g_free(text);
  return json;
}

class JsJson : public ::testing::Test {
protected:
  void SetUp() override {
    context = jsc_context_new();
    // Long strings of one, two, three and four bytes a character, and every kind of escape.
    JSCValue* defined = jsc_context_evaluate(context,
                         "var ascii = 'x'.repeat(5000);"
                         "var wide = '{\"msg\":\"' + '登录'.repeat(40000) + '\"}';"
                         "var emoji = '😀'.repeat(3000) + 'é';"
                         "var escapes = '\"\\\\\\n\\t\\u0000\\u001f/<'.repeat(500);"
                         "var lone = 'a'.repeat(2000) + '\\ud800' + 'b'.repeat(10);",
                         -1);
    g_object_unref(defined);
  }
  void TearDown() override { g_object_unref(context); }

  JSCContext* context = nullptr;
};

TEST_F(JsJson, GivesWhatTheEnginesJsonTextGives) {
  const char* const cases[] = {
      // Plain values and the number forms the text writes as integers or not.
      "'short'", "true", "0", "-0", "42", "-7", "1.5", "1e21", "2 ** 64", "-(2 ** 63)", "2 ** 53 + 2", "1e-7",
      "NaN", "[1, undefined, function () {}, null, Infinity]", "({a: undefined, f: function () {}, b: [{}], c: 'x'})",
      // Long strings alone, nested, repeated and beside short ones.
      "ascii", "wide", "emoji", "escapes", "[ascii, wide, ascii, 'short']",
      "({__orvFrame: {main: true, url: 'http://a/'}, __orvBody: {url: 'http://a/j', body: wide}})",
      "({deep: [[[{s: emoji}]]], other: escapes})",
      // Written through their own methods, long or short.
      "new Date(0)", "({d: new Date(0), s: new String(ascii), n: new Number(3), b: new Boolean(false)})",
      "({toJSON: function () { return wide; }})", "[{toJSON: function () { return {k: ascii}; }}]",
      // A string that looks like what the long strings are replaced by while they travel.
      "({s: '\\u0001orv-long-0-0', t: ascii})",
      // No JSON we read: lone surrogates, cycles, big integers, too deep, functions.
      "lone", "[lone]", "({s: '\\udc00'})", "(function () { var o = {}; o.self = o; o.s = ascii; return o; })()",
      "({n: 10n})", "(function () { var v = ascii; for (var i = 0; i < 600; i++) v = [v]; return v; })()",
      "(function () { var v = 'x'; for (var i = 0; i < 512; i++) v = [v]; return v; })()",
      "(function () {})",
  };
  for (const char* source : cases) {
    JSCValue* value = jsc_context_evaluate(context, source, -1);
    ASSERT_TRUE(value) << source;
    const auto expected = viaEngineText(value);
    const auto got = wk::toJson(value);
    ASSERT_EQ(got.has_value(), expected.has_value()) << source;
    if (expected) {
      EXPECT_EQ(got->dump(), expected->dump()) << source;
    }
    g_object_unref(value);
    jsc_context_clear_exception(context);
  }
}

// The page cannot know the mark a long string travels under, and the engine's context is left
// as it was found: no exception of ours is left behind in it.
TEST_F(JsJson, LeavesNoExceptionAndNoMarkBehind) {
  JSCValue* cyclic = jsc_context_evaluate(context, "var c = {s: ascii}; c.c = c; c", -1);
  EXPECT_FALSE(wk::toJson(cyclic));
  EXPECT_EQ(jsc_context_get_exception(context), nullptr);
  g_object_unref(cyclic);

  JSCValue* value = jsc_context_evaluate(context, "[ascii, 'x', wide]", -1);
  const auto json = wk::toJson(value);
  ASSERT_TRUE(json);
  ASSERT_EQ(json->size(), 3u);
  EXPECT_EQ((*json)[0].get<std::string>(), std::string(5000, 'x'));
  EXPECT_EQ((*json)[1], Json("x"));
  EXPECT_EQ((*json)[2].get<std::string>().size(), 8u + 40000u * 6u + 2u);
  g_object_unref(value);
}

}  // namespace
}  // namespace orv
