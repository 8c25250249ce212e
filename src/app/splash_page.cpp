#include "app/splash_page.h"

#include <glib.h>

#include "app/launch_args.h"
#include "app/main_view.h"
#include "util/json.h"
#include "web/page_scripts.h"

namespace orv {

std::string splashPage(const std::string& status, bool error) {
  // The markup leaves its body open for the script that fills it in.
  std::string page = pageScript("splash_page.html");
  const std::string fill =
      scriptCall(pageScript("splash_page.js"), Json::array({appName, status, error, bridgeHandlerName}));
  if (!fill.empty()) page += "<script>" + fill + "</script>\n";
  page += "</body></html>\n";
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
