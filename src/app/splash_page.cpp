#include "app/splash_page.h"

#include <glib.h>

#include "app/launch_args.h"

namespace orv {

std::string htmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string splashPage(const std::string& status, bool error) {
  static constexpr const char* head = R"html(<!doctype html>
<html><head><meta charset="utf-8"><style>
html,body{margin:0;height:100%}
body{background:#1F2A5C;color:#fff;font:15px system-ui,-apple-system,"PingFang SC",sans-serif;
 -webkit-user-select:none;user-select:none;cursor:default}
.col{height:100%;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:14px}
img{width:96px;height:96px;border-radius:22px;box-shadow:0 8px 28px rgba(0,0,0,.35)}
h1{margin:6px 0 0;font-size:24px;font-weight:600;letter-spacing:2px}
p{margin:0;opacity:.78}
.track{width:180px;height:3px;border-radius:2px;background:rgba(255,255,255,.18);overflow:hidden}
.run{width:40%;height:100%;border-radius:2px;background:#fff;animation:run 1.1s ease-in-out infinite}
@keyframes run{from{transform:translateX(-100%)}to{transform:translateX(260%)}}
button{margin-top:6px;padding:8px 22px;border-radius:8px;border:none;background:#fff;
 color:#1F2A5C;font:inherit;cursor:pointer}
</style></head><body><div class="col">
<img src="AppIcon.png" alt="" onerror="this.remove()">
)html";
  std::string page = head;
  page += "<h1>" + htmlEscaped(appName) + "</h1>\n";
  page += "<p>" + htmlEscaped(status) + "</p>\n";
  if (error) {
    page +=
        "<button type=\"button\" onclick=\"window.webkit.messageHandlers.orv.postMessage("
        "{action:'retry'})\">重试</button>\n";
  } else {
    page += "<div class=\"track\"><div class=\"run\"></div></div>\n";
  }
  page += "</div></body></html>\n";
  return page;
}

std::optional<Url> splashBaseURL(const std::string& resDir) {
  if (resDir.empty() || !g_path_is_absolute(resDir.c_str())) return std::nullopt;
  gchar* uri = g_filename_to_uri(resDir.c_str(), nullptr, nullptr);
  if (!uri) return std::nullopt;
  std::string text = uri;
  g_free(uri);
  if (!text.ends_with("/")) text += "/";
  return Url::parse(text);
}

}  // namespace orv
