#pragma once
// The page scripts and script-message handlers of one or more web views (the "user content
// controller"). A plain model: the engine mirrors it into every web view built on it, and a
// change reaches every such view's future documents.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"

namespace orv {

class WebView;

enum class InjectionTime { DocumentStart, DocumentEnd };

struct UserScript {
  std::string source;
  InjectionTime time = InjectionTime::DocumentStart;
  bool mainFrameOnly = false;
  std::string world;  // "" = the page's own world; any other name is an isolated world
};

// Names a frame for evaluation: handed out with a script message, valid while the frame's
// document lives. A handle belongs to one web view and one script world.
struct FrameHandle {
  std::string token;  // "" when the frame could not be identified
  std::string world;
  bool valid() const { return !token.empty(); }
};

struct FrameInfo {
  bool mainFrame = false;
  std::string url;  // the frame's document address
  FrameHandle handle;
};

struct ScriptMessage {
  std::string name;  // the handler name
  Json body;         // the posted value as JSON (null for undefined)
  std::weak_ptr<WebView> view;
  // In the page's own world the page itself could lie about these; messages from an isolated
  // world are as trustworthy as the engine.
  FrameInfo frame;
};

using MessageHandler = std::function<void(const ScriptMessage&)>;

class UserContent {
public:
  struct Handler {
    std::string world;
    MessageHandler handler;
  };
  using ListenerId = std::uint64_t;

  void addScript(UserScript script) {
    scripts_.push_back(std::move(script));
    notify();
  }
  void removeAllScripts() {
    scripts_.clear();
    notify();
  }
  // One name, one world: a second registration under a name already used fails (as in the
  // engine, where a page could not tell the two apart).
  bool addHandler(const std::string& name, const std::string& world, MessageHandler handler) {
    if (name.empty() || handlers_.count(name)) return false;
    handlers_[name] = Handler{world, std::move(handler)};
    notify();
    return true;
  }
  void removeHandler(const std::string& name) {
    if (handlers_.erase(name)) notify();
  }

  const std::vector<UserScript>& scripts() const { return scripts_; }
  const std::map<std::string, Handler>& handlers() const { return handlers_; }
  const Handler* handler(const std::string& name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
  }

  // For engines: told after every change.
  ListenerId listen(std::function<void()> changed) {
    listeners_[++nextListener_] = std::move(changed);
    return nextListener_;
  }
  void unlisten(ListenerId id) { listeners_.erase(id); }

private:
  void notify() {
    auto copy = listeners_;  // a listener may unlisten while being told
    for (auto& [id, changed] : copy) changed();
  }

  std::vector<UserScript> scripts_;
  std::map<std::string, Handler> handlers_;
  std::map<ListenerId, std::function<void()>> listeners_;
  ListenerId nextListener_ = 0;
};

}  // namespace orv
