// What the stand-in answers on the native calls that hand the shell work for a
// page: the files prepared for a tab's upload box ("api/native/upload-files")
// and the script that keeps the Feige desk offline ("api/native/js/offline").
// Set by POST /__control/native or the scenario's "native":
//
//   {"upload_files": {"fxg": ["/abs/a.png", "/abs/b.png"], "*": []},
//    "offline": "demo"}            // or "never" (runs, never confirms) or "none" (no script)
//
// A tab key of "*" stands for every tab without a list of its own. A given
// "upload_files" replaces every list; a key left out keeps its value. Header-only and free of httplib so tests include it.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace orvdev {

// Bounds for a control body: a test scripts a handful of files, not a disk.
inline constexpr std::size_t maxUploadTabs = 64, maxUploadFiles = 100, maxUploadPath = 4096;
inline constexpr std::size_t maxControlBody = 1 << 20;

// Switches the demo Feige desk (demo/feige.html) offline through the page's own
// switch and answers the desk's state as JSON text: {"status":"offline"} once it is.
inline constexpr std::string_view demoOfflineScript = R"js((function () {
  var desk = window.demoFeigeDesk;
  if (!desk || typeof desk.setStatus !== 'function') return JSON.stringify({status: 'no desk'});
  desk.setStatus('offline');
  return JSON.stringify({status: desk.status()});
})())js";

// Counts its runs on the desk page and leaves the desk as it is: it never confirms.
inline constexpr std::string_view neverOfflineScript = R"js((function () {
  var desk = window.demoFeigeDesk;
  if (desk && typeof desk.tried === 'function') desk.tried();
  return JSON.stringify({status: desk && typeof desk.status === 'function' ? desk.status() : 'no desk'});
})())js";

// Checks a control object; answers an error text, empty when it is fine.
inline std::string nativeControlError(const nlohmann::json& j) {
  if (!j.is_object()) return "expected an object with \"upload_files\" and/or \"offline\"";
  for (const auto& [k, v] : j.items()) {
    if (k == "offline") {
      if (!v.is_string() || (v != "demo" && v != "never" && v != "none"))
        return "offline: expected \"demo\", \"never\" or \"none\"";
    } else if (k == "upload_files") {
      if (!v.is_object()) return "upload_files: expected an object of tab keys to lists of file paths";
      if (v.size() > maxUploadTabs) return "upload_files: at most " + std::to_string(maxUploadTabs) + " tabs";
      for (const auto& [tab, files] : v.items()) {
        const std::string at = "upload_files." + nlohmann::json(tab).dump();
        if (tab.empty() || tab.size() > 100) return at + ": expected a tab key of 1 to 100 bytes";
        if (!files.is_array()) return at + ": expected a list of file paths";
        if (files.size() > maxUploadFiles) return at + ": at most " + std::to_string(maxUploadFiles) + " files";
        for (const auto& f : files)
          if (!f.is_string() || f.get<std::string>().empty() || f.get<std::string>().size() > maxUploadPath ||
              f.get<std::string>().find('\0') != std::string::npos)
            return at + ": expected file paths as texts of 1 to " + std::to_string(maxUploadPath) + " bytes";
      }
    } else {
      return "unknown key " + nlohmann::json(k).dump() + " (known: upload_files, offline)";
    }
  }
  return {};
}

class NativeControl {
public:
  // Applies a control object already checked by nativeControlError.
  void apply(const nlohmann::json& j) {
    std::lock_guard lock(mu_);
    if (j.contains("offline")) offline_ = j["offline"].get<std::string>();
    if (j.contains("upload_files")) {
      uploads_.clear();
      for (const auto& [tab, files] : j["upload_files"].items())
        uploads_[tab] = files.get<std::vector<std::string>>();
    }
  }

  // The upload-files reply for a tab key (already percent-decoded).
  nlohmann::json uploadFiles(const std::string& tab) const {
    std::lock_guard lock(mu_);
    auto it = uploads_.find(tab);
    if (it == uploads_.end()) it = uploads_.find("*");
    return {{"files", it == uploads_.end() ? std::vector<std::string>{} : it->second}};
  }

  // The offline-script reply.
  nlohmann::json offlineScript() const {
    std::lock_guard lock(mu_);
    if (offline_ == "demo") return {{"js", std::string(demoOfflineScript)}};
    if (offline_ == "never") return {{"js", std::string(neverOfflineScript)}};
    return {{"js", ""}};
  }

  nlohmann::json snapshot() const {
    std::lock_guard lock(mu_);
    return {{"upload_files", uploads_}, {"offline", offline_}};
  }

private:
  mutable std::mutex mu_;
  std::map<std::string, std::vector<std::string>> uploads_;
  std::string offline_ = "demo";
};

}  // namespace orvdev
