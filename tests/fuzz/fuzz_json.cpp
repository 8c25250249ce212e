// The JSON parser with its depth cap and every typed reader, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = orv::parseJson(text);
  if (!value) return 0;
  (void)orv::serialise(*value);
  // Every reader on every member, and on the members' own members once.
  auto readAll = [](const orv::Json& holder) {
    if (!holder.is_object()) return;
    for (auto it = holder.begin(); it != holder.end(); ++it) {
      const std::string& key = it.key();
      (void)orv::text(holder, key);
      (void)orv::integer(holder, key);
      (void)orv::number(holder, key);
      (void)orv::boolean(holder, key);
      (void)orv::object(holder, key);
      (void)orv::array(holder, key);
      (void)orv::objects(holder, key);
      (void)orv::texts(holder, key);
      (void)orv::onlyTexts(holder, key);
      (void)orv::findObject(holder, key);
      for (const orv::Json* o : orv::objectsIn(holder, key)) (void)orv::text(*o, key);
    }
  };
  readAll(*value);
  if (value->is_object())
    for (const auto& member : *value) readAll(member);
  return 0;
}
