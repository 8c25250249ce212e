#pragma once
// Typed readers over service replies: a value of the wrong type counts as absent,
// and every caller states its own default.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orv {

using Json = nlohmann::json;

// Deeper nesting than any reply or file of ours needs; parsing stops at the first level past
// it, so a flood of brackets costs neither the stack nor the memory of the whole text.
inline constexpr std::size_t maxJsonDepth = 512;

// Parses text as JSON; none when it is not JSON at all or nests deeper than maxJsonDepth.
// Never throws.
std::optional<Json> parseJson(std::string_view text);
// Parses text and answers it only when it is a JSON object.
std::optional<Json> parseObject(std::string_view text);
// Compact serialisation; none when the value cannot be written (e.g. invalid UTF-8 in a string).
std::optional<std::string> serialise(const Json& value);

// Readers on an object's member. A missing member, a non-object `obj` or a member of another
// type answer none. `integer` takes JSON integers and numbers with no fractional part that fit
// in 64 bits; `number` takes any JSON number; `boolean` takes only true and false.
std::optional<std::string> text(const Json& obj, std::string_view key);
std::optional<std::int64_t> integer(const Json& obj, std::string_view key);
std::optional<double> number(const Json& obj, std::string_view key);
std::optional<bool> boolean(const Json& obj, std::string_view key);
// The object or array member itself, without a copy; null when absent or of another type.
// The answer lives as long as `obj`, so a temporary holder is refused.
const Json* findObject(const Json& obj, std::string_view key);
const Json* findArray(const Json& obj, std::string_view key);
const Json* findObject(Json&& obj, std::string_view key) = delete;
const Json* findArray(Json&& obj, std::string_view key) = delete;
// Copies of the same, for callers that keep the value.
std::optional<Json> object(const Json& obj, std::string_view key);
std::optional<Json> array(const Json& obj, std::string_view key);
// The members of an array member that are objects, in order; others are skipped.
std::vector<Json> objects(const Json& obj, std::string_view key);
// The same without copies, pointing into `obj`.
std::vector<const Json*> objectsIn(const Json& obj, std::string_view key);
std::vector<const Json*> objectsIn(Json&& obj, std::string_view key) = delete;
// Whether the array member exists and holds only strings: a list where anything else is mixed
// in is no list of texts at all.
std::optional<std::vector<std::string>> onlyTexts(const Json& obj, std::string_view key);
// The members of an array member that are strings, in order; others are skipped.
std::vector<std::string> texts(const Json& obj, std::string_view key);

}  // namespace orv
