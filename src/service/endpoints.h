#pragma once
// Every path of the service's native API, in one table. Paths are relative to the base URL;
// the ones ending in "=" take a query value encoded by their caller.
#include <array>
#include <string_view>

namespace orv::endpoints {

inline constexpr std::string_view about = "api/about";
inline constexpr std::string_view ping = "api/ping";

inline constexpr std::string_view caps = "api/native/caps";
inline constexpr std::string_view status = "api/native/status?since=";
inline constexpr std::string_view unknown = "api/native/unknown";
inline constexpr std::string_view log = "api/native/log?msg=";

inline constexpr std::string_view monitorPlan = "api/native/monitor/plan";
inline constexpr std::string_view monitorIngest = "api/native/monitor/ingest";
inline constexpr std::string_view monitorDone = "api/native/monitor/done";
inline constexpr std::string_view monitorRun = "api/native/monitor/run";
inline constexpr std::string_view monitorAddPage = "api/native/monitor/addpage";

inline constexpr std::string_view crawlStep = "api/native/crawl/step";

inline constexpr std::string_view logins = "api/native/logins";
inline constexpr std::string_view siteLogin = "api/native/sitelogin";
inline constexpr std::string_view monitorLogin = "api/native/monitor/login";

inline constexpr std::string_view presence = "api/native/presence?key=";
inline constexpr std::string_view focus = "api/native/focus?key=";

inline constexpr std::string_view tabs = "api/native/tabs";
inline constexpr std::string_view shopLogin = "api/native/shop-login?shop_id=";
inline constexpr std::string_view shopTabs = "api/native/shoptabs";
inline constexpr std::string_view pwForgot = "api/native/pwforgot";
inline constexpr std::string_view resetDone = "api/native/resetdone";

inline constexpr std::string_view dyDrop = "api/native/dydrop";
inline constexpr std::string_view shopPick = "api/native/shoppick";
inline constexpr std::string_view adsPick = "api/native/adspick";
inline constexpr std::string_view adsManual = "api/native/adsmanual";
inline constexpr std::string_view adsTouch = "api/native/adstouch";
inline constexpr std::string_view dailyOpen = "api/native/dailyopen";

inline constexpr std::string_view feigeOffline = "api/native/js/offline";
inline constexpr std::string_view uploadFiles = "api/native/upload-files?tab=";

inline constexpr std::string_view pubTabs = "api/native/pubtabs";
inline constexpr std::string_view pubAccount = "api/native/pubaccount";
inline constexpr std::string_view publishStep = "api/native/publish/step";

inline constexpr std::string_view toolTabs = "api/native/tooltabs?cat=";
inline constexpr std::string_view recorderJs = "api/native/recorder.js";
inline constexpr std::string_view portalStep = "api/native/portal/step";
inline constexpr std::string_view portalEvent = "api/native/portal/event";

struct Endpoint {
  std::string_view path;
  std::string_view family;
};

// The native API by family; the stand-in service and its tests walk this table.
inline constexpr std::array index{
    Endpoint{caps, "start and status"},      Endpoint{status, "start and status"},
    Endpoint{unknown, "start and status"},   Endpoint{log, "log"},
    Endpoint{monitorPlan, "monitoring"},     Endpoint{monitorIngest, "monitoring"},
    Endpoint{monitorDone, "monitoring"},     Endpoint{monitorRun, "monitoring"},
    Endpoint{monitorAddPage, "monitoring"},  Endpoint{crawlStep, "crawling"},
    Endpoint{logins, "login state"},         Endpoint{siteLogin, "login state"},
    Endpoint{monitorLogin, "login state"},   Endpoint{presence, "presence"},
    Endpoint{focus, "presence"},             Endpoint{tabs, "tabs and sync"},
    Endpoint{shopLogin, "tabs and sync"},    Endpoint{shopTabs, "tabs and sync"},
    Endpoint{pwForgot, "tabs and sync"},     Endpoint{resetDone, "tabs and sync"},
    Endpoint{dyDrop, "guards"},              Endpoint{shopPick, "guards"},
    Endpoint{adsPick, "guards"},             Endpoint{adsManual, "guards"},
    Endpoint{adsTouch, "guards"},            Endpoint{dailyOpen, "guards"},
    Endpoint{feigeOffline, "Feige"},         Endpoint{uploadFiles, "uploads"},
    Endpoint{pubTabs, "publishing"},         Endpoint{pubAccount, "publishing"},
    Endpoint{publishStep, "publishing"},     Endpoint{toolTabs, "tool back offices"},
    Endpoint{recorderJs, "tool back offices"}, Endpoint{portalStep, "tool back offices"},
    Endpoint{portalEvent, "tool back offices"},
};

}  // namespace orv::endpoints
