#include "util/json.h"

#include <cmath>
#include <exception>

namespace orv {

namespace {

// The member `key` of `obj`, or null when `obj` is not an object or lacks it.
const Json* member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end()) return nullptr;
  return &*it;
}

// The library's own document builder, refusing to open a level past maxJsonDepth. Returning
// false ends the parse there, before the rest of the text is read.
class DepthCappedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

public:
  explicit DepthCappedBuilder(Json& into) : Base(into, /*allow_exceptions=*/false) {}

  bool start_object(std::size_t count) { return deeper() && Base::start_object(count); }
  bool start_array(std::size_t count) { return deeper() && Base::start_array(count); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool tooDeep() const { return tooDeep_; }

private:
  bool deeper() {
    if (++depth_ <= maxJsonDepth) return true;
    tooDeep_ = true;
    return false;
  }
  std::size_t depth_ = 0;
  bool tooDeep_ = false;
};

}  // namespace

std::optional<Json> parseJson(std::string_view text) {
  Json value;
  DepthCappedBuilder builder(value);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                         /*strict=*/true);
  } catch (const std::exception&) {
    // The builder throws only for sizes the library cannot hold.
    return std::nullopt;
  }
  if (!ok || builder.tooDeep() || builder.is_errored()) return std::nullopt;
  return value;
}

std::optional<Json> parseObject(std::string_view text) {
  auto value = parseJson(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::optional<std::string> serialise(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> text(const Json& obj, std::string_view key) {
  const Json* m = member(obj, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get_ref<const std::string&>();
}

std::optional<std::int64_t> integer(const Json& obj, std::string_view key) {
  const Json* m = member(obj, key);
  if (!m) return std::nullopt;
  if (m->is_number_unsigned()) {
    auto u = m->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (m->is_number_integer()) return m->get<std::int64_t>();
  if (m->is_number_float()) {
    double d = m->get<double>();
    // The service writes some counters as 3.0; 2^63 itself is one past INT64_MAX.
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> number(const Json& obj, std::string_view key) {
  const Json* m = member(obj, key);
  if (!m || !m->is_number()) return std::nullopt;
  return m->get<double>();
}

std::optional<bool> boolean(const Json& obj, std::string_view key) {
  const Json* m = member(obj, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

const Json* findObject(const Json& obj, std::string_view key) {
  const Json* m = member(obj, key);
  return m && m->is_object() ? m : nullptr;
}

const Json* findArray(const Json& obj, std::string_view key) {
  const Json* m = member(obj, key);
  return m && m->is_array() ? m : nullptr;
}

std::optional<Json> object(const Json& obj, std::string_view key) {
  if (const Json* m = findObject(obj, key)) return *m;
  return std::nullopt;
}

std::optional<Json> array(const Json& obj, std::string_view key) {
  if (const Json* m = findArray(obj, key)) return *m;
  return std::nullopt;
}

std::vector<const Json*> objectsIn(const Json& obj, std::string_view key) {
  std::vector<const Json*> out;
  const Json* m = findArray(obj, key);
  if (!m) return out;
  for (const Json& item : *m) {
    if (item.is_object()) out.push_back(&item);
  }
  return out;
}

std::vector<Json> objects(const Json& obj, std::string_view key) {
  std::vector<Json> out;
  for (const Json* item : objectsIn(obj, key)) out.push_back(*item);
  return out;
}

std::optional<std::vector<std::string>> onlyTexts(const Json& obj, std::string_view key) {
  const Json* m = findArray(obj, key);
  if (!m) return std::nullopt;
  std::vector<std::string> out;
  for (const Json& item : *m) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get_ref<const std::string&>());
  }
  return out;
}

std::vector<std::string> texts(const Json& obj, std::string_view key) {
  std::vector<std::string> out;
  const Json* m = member(obj, key);
  if (!m || !m->is_array()) return out;
  for (const Json& item : *m) {
    if (item.is_string()) out.push_back(item.get_ref<const std::string&>());
  }
  return out;
}

}  // namespace orv
