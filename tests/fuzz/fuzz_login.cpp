// Login-state files: the input as a file's text, read and put back into fake stores (the default
// store from a file old enough to be stale, a tab's own store forced), with cookies already
// there. Every restore must finish, and what a store took must be written back the same.
#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "shop_rig.h"
#include "shops/catalog.h"
#include "shops/login_files.h"

namespace {

using namespace orv;

Cookie cookie(std::string name, std::string domain, std::optional<double> expires) {
  Cookie c;
  c.name = std::move(name);
  c.value = "v";
  c.domain = std::move(domain);
  c.expires = expires;
  return c;
}

bool same(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.value == b.value && a.domain == b.domain && a.path == b.path &&
         a.secure == b.secure && a.httpOnly == b.httpOnly && a.expires == b.expires && a.sameSite == b.sameSite;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ShopRig rig;
  ShopMonitor& m = rig.monitor();
  const std::string file = m.cookieFile() + "-fuzz";
  rig.dir.write(std::filesystem::path(file).filename().string(), std::string(fuzz::asText(data, size)));
  // A day old: the Doudian cookies in it are too old to put back on their own.
  struct timeval times[2] = {{static_cast<time_t>(rig.unixNow) - 86400, 0},
                             {static_cast<time_t>(rig.unixNow) - 86400, 0}};
  ::utimes(file.c_str(), times);

  const logins::FileRead read = logins::readFile(file);
  if (read.state == logins::ReadState::ok)
    for (const Json& entry : read.entries)
      if (!entry.is_object()) __builtin_trap();

  auto fresh = rig.unixNow + 3600;
  auto defaultStore = rig.engine->fakeStore("");
  defaultStore->cookies = {cookie("sessionid", ".jinritemai.com", fresh), cookie("old", ".jd.com", rig.unixNow - 1)};
  auto ownStore = rig.engine->fakeStore("11111111-2222-4333-8444-555555555555");
  ownStore->cookies = {cookie("t", ".taobao.com", std::nullopt)};
  int finished = 0;
  m.restoreCookies(defaultStore, file, false, [&] { ++finished; });
  m.restoreCookies(ownStore, file, true, [&] { ++finished; });
  for (int turn = 0; turn < 64 && finished < 2; ++turn) rig.scheduler.runDue();
  if (finished != 2) __builtin_trap();

  // What the stores hold now is what a save writes and the next start reads back.
  for (const auto& store : {defaultStore, ownStore})
    for (const Cookie& c : store->cookies) {
      auto text = logins::fileText({c}, {c.domain});
      if (!text) continue;  // not writable as JSON: left out of the file by design
      auto back = parseJson(*text);
      if (!back || !back->is_array() || back->size() != 1) __builtin_trap();
      auto again = logins::fromEntry((*back)[0]);
      if (!again || !same(*again, c)) __builtin_trap();
    }
  return 0;
}
