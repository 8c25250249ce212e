// Script values (messages and evaluation results) as JSON.
//
// The engine writes a value out as JSON text and we parse it. For a long string (a captured
// response of a few hundred kB) that round trip escaped and unescaped every character and took
// tens of ms on the main thread; so long strings are taken out of the text and handed over
// as they are, and only the rest goes through the text. The result is the same.
#include <glib.h>

#include <string>
#include <vector>

#include "web/webkit/js_json.h"

namespace orv::wk {

namespace {

// Strings at least this long travel beside the text.
constexpr double longString = 1024;

// Runs in the context that holds the value: its JSON text with every long string replaced by
// `mark` and its index, and the long strings themselves.
constexpr const char* splitSource =
    "(function (value, mark, min) {"
    "  var long = [];"
    "  var text = JSON.stringify(value, function (key, v) {"
    "    if (typeof v !== 'string' || v.length < min) return v;"
    "    long.push(v);"
    "    return mark + (long.length - 1);"
    "  });"
    "  return [text, long];"
    "})";
constexpr const char* splitName = "__orvJsonSplit";

std::optional<Json> viaText(JSCValue* value) {
  char* text = jsc_value_to_json(value, 0);
  if (!text) return std::nullopt;
  auto json = parseJson(text);
  g_free(text);
  return json;
}

template <typename T>
struct Unref {
  T* p;
  ~Unref() {
    if (p) g_object_unref(p);
  }
};

// All of a string as UTF-8, or none. The engine's UTF-8 stops short at a lone surrogate
// (where JSON text would hold an escape that is no JSON this program reads): all of it came
// when the UTF-16 length matches, one unit per sequence and two for a four-byte one.
std::optional<std::string> wholeString(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  Unref<JSCValue> length{jsc_value_object_get_property(value, "length")};
  if (!length.p || !jsc_value_is_number(length.p)) return std::nullopt;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  std::size_t continuations = 0, fourByteLeads = 0;
  for (const char c : out) {
    const auto b = static_cast<unsigned char>(c);
    continuations += (b & 0xC0) == 0x80;
    fourByteLeads += b >= 0xF0;
  }
  const std::size_t units = out.size() - continuations + fourByteLeads;
  if (static_cast<double>(units) != jsc_value_to_double(length.p)) return std::nullopt;
  if (!g_utf8_validate_len(out.data(), out.size(), nullptr)) return std::nullopt;
  return out;
}

// Puts the long strings back where the text holds their marks.
void restore(Json& json, const std::string& mark, std::vector<std::string>& strings) {
  if (json.is_string()) {
    const auto& s = json.get_ref<const std::string&>();
    if (s.size() <= mark.size() || s.compare(0, mark.size(), mark) != 0) return;
    const std::string index = s.substr(mark.size());
    if (index.find_first_not_of("0123456789") != std::string::npos || index.size() > 9) return;
    const auto i = std::stoul(index);
    if (i < strings.size()) json = std::move(strings[i]);
    return;
  }
  if (json.is_array() || json.is_object())
    for (auto& item : json) restore(item, mark, strings);
}

// The helper function, kept in the value's own context (a reference from here would keep that
// context alive).
JSCValue* splitter(JSCContext* context) {
  JSCValue* fn = jsc_context_get_value(context, splitName);
  if (fn && jsc_value_is_function(fn)) return fn;
  if (fn) g_object_unref(fn);
  fn = jsc_context_evaluate(context, splitSource, -1);
  if (!fn || !jsc_value_is_function(fn)) {
    if (fn) g_object_unref(fn);
    return nullptr;
  }
  jsc_context_set_value(context, splitName, fn);
  return fn;
}

// None when the split cannot be made; the caller then goes through the plain text.
std::optional<std::optional<Json>> viaSplit(JSCValue* value) {
  JSCContext* context = jsc_value_get_context(value);
  if (!context) return std::nullopt;
  Unref<JSCValue> fn{splitter(context)};
  if (!fn.p) return std::nullopt;
  // A fresh mark for every value: no string of the page can be taken for one.
  gchar* uuid = g_uuid_string_random();
  const std::string mark = std::string("\x01orv-long-") + uuid + "-";
  g_free(uuid);
  Unref<JSCValue> markValue{jsc_value_new_string(context, mark.c_str())};
  jsc_context_clear_exception(context);
  Unref<JSCValue> result{jsc_value_function_call(fn.p, JSC_TYPE_VALUE, value, JSC_TYPE_VALUE, markValue.p,
                                                 G_TYPE_DOUBLE, longString, G_TYPE_NONE)};
  if (jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    return std::optional<Json>();  // as JSON text: cycles and big integers have none
  }
  if (!result.p || !jsc_value_is_array(result.p)) return std::nullopt;
  Unref<JSCValue> text{jsc_value_object_get_property_at_index(result.p, 0)};
  Unref<JSCValue> strings{jsc_value_object_get_property_at_index(result.p, 1)};
  if (!text.p || !strings.p) return std::nullopt;
  if (!jsc_value_is_string(text.p)) return std::optional<Json>();  // undefined: no JSON at all
  char* raw = jsc_value_to_string(text.p);
  if (!raw) return std::nullopt;
  auto json = parseJson(raw);
  g_free(raw);
  if (!json) return std::optional<Json>();

  Unref<JSCValue> count{jsc_value_object_get_property(strings.p, "length")};
  const double n = count.p && jsc_value_is_number(count.p) ? jsc_value_to_double(count.p) : -1;
  if (n < 0) return std::nullopt;
  if (n == 0) return json;
  std::vector<std::string> taken;
  for (guint i = 0; i < n; ++i) {
    Unref<JSCValue> s{jsc_value_object_get_property_at_index(strings.p, i)};
    auto whole = s.p ? wholeString(s.p) : std::nullopt;
    if (!whole) return std::nullopt;
    taken.push_back(std::move(*whole));
  }
  restore(*json, mark, taken);
  return json;
}

}  // namespace

std::optional<Json> toJson(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return Json(nullptr);
  if (jsc_value_is_string(value)) {
    if (auto whole = wholeString(value)) return Json(std::move(*whole));
    return viaText(value);
  }
  if (jsc_value_is_object(value) && !jsc_value_is_function(value))
    if (auto split = viaSplit(value)) return std::move(*split);
  return viaText(value);
}

}  // namespace orv::wk
