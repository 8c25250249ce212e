// Page scripts, script messages and evaluation in a chosen frame.
//
// The engine's script messages name neither the web view nor the frame, and it cannot run a
// script in a chosen frame. So every view has a content manager of its own (that names the
// view), and every script world with message handlers gets the frame agent (frame_agent.js): it
// takes a token from the view, stamps {token, main, url} on that world's messages, and
// long-polls the view for scripts to run in its frame.
#include <utility>

#include "platform/linux/idle_call.h"
#include "web/page_scripts.h"
#include "web/webkit/webkit_internal.h"
#include "web/window_features.h"

namespace orv::wk {

namespace {

constexpr const char* windowOpenHandler = "orvWindowOpen";
// A held poll is answered empty after this. Each answer wakes the frame's web process, and the
// script engine then collects garbage: in a hidden shop tab that was most of its idle CPU.
constexpr double idleReplySeconds = 240;
constexpr double agentGoneSeconds = 70;  // an agent silent this long has left with its frame
constexpr double evalGiveUpSeconds = 60;

double nowSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

WebKitUserScript* makeScript(const std::string& source, bool mainFrameOnly, InjectionTime time,
                             const std::string& world) {
  const auto frames = mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
  const auto when = time == InjectionTime::DocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                         : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
  if (world.empty()) return webkit_user_script_new(source.c_str(), frames, when, nullptr, nullptr);
  return webkit_user_script_new_for_world(source.c_str(), frames, when, world.c_str(), nullptr, nullptr);
}

struct HandlerData {
  WebkitView* view;
  std::string name;
  std::string world;
};

}  // namespace

std::string WebkitView::agentName(const std::string& world) {
  auto it = agentNames_.find(world);
  if (it != agentNames_.end()) return it->second;
  // The world's name never becomes part of script text: agents are numbered.
  const std::string name = "orvFrameAgent" + std::to_string(agentNames_.size());
  agentNames_[world] = name;
  return name;
}

void WebkitView::syncContent() {
  const UserContent& content = *config_.content;

  // Handlers: drop those that went, register those that came.
  for (auto it = userHandlers_.begin(); it != userHandlers_.end();) {
    const auto* now = content.handler(it->first);
    if (now) {
      ++it;
      continue;
    }
    g_signal_handler_disconnect(manager_, it->second);
    webkit_user_content_manager_unregister_script_message_handler(manager_, it->first.c_str(), nullptr);
    it = userHandlers_.erase(it);
  }
  std::map<std::string, std::vector<std::string>> framedByWorld;
  for (const auto& [name, handler] : content.handlers()) {
    framedByWorld[handler.world].push_back(name);
    if (userHandlers_.count(name)) continue;
    if (!webkit_user_content_manager_register_script_message_handler(
            manager_, name.c_str(), handler.world.empty() ? nullptr : handler.world.c_str()))
      continue;
    const std::string signal = "script-message-received::" + name;
    auto* data = new HandlerData{this, name, handler.world};
    userHandlers_[name] = g_signal_connect_data(
        manager_, signal.c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer d) {
          auto* h = static_cast<HandlerData*>(d);
          h->view->onUserMessage(h->name, value);
        }),
        data, [](gpointer d, GClosure*) { delete static_cast<HandlerData*>(d); }, GConnectFlags(0));
  }

  // The window.open recorder's own handler, in the page's world.
  if (!agentHandlers_.count(windowOpenHandler) &&
      webkit_user_content_manager_register_script_message_handler(manager_, windowOpenHandler, nullptr)) {
    agentHandlers_[windowOpenHandler] = g_signal_connect(
        manager_, (std::string("script-message-received::") + windowOpenHandler).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer d) {
          static_cast<WebkitView*>(d)->onWindowOpen(value);
        }),
        this);
  }

  // One agent per world that has handlers.
  for (const auto& [world, names] : framedByWorld) {
    const std::string name = agentName(world);
    if (agentHandlers_.count(name)) continue;
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            manager_, name.c_str(), world.empty() ? nullptr : world.c_str()))
      continue;
    auto* data = new HandlerData{this, name, world};
    agentHandlers_[name] = g_signal_connect_data(
        manager_, ("script-message-with-reply-received::" + name).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer d) -> gboolean {
          auto* h = static_cast<HandlerData*>(d);
          h->view->onAgentMessage(h->world, value, reply);
          return TRUE;
        }),
        data, [](gpointer d, GClosure*) { delete static_cast<HandlerData*>(d); }, GConnectFlags(0));
  }

  // Scripts: ours first, so that the agents stand before any page script of the same moment.
  webkit_user_content_manager_remove_all_scripts(manager_);
  auto add = [&](WebKitUserScript* script) {
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
  };
  for (const auto& [world, names] : framedByWorld) {
    const std::string source = scriptCall(pageScript("frame_agent.js"), Json::array({agentName(world), names}));
    if (!source.empty()) add(makeScript(source, false, InjectionTime::DocumentStart, world));
  }
  const std::string recorder = scriptCall(pageScript("window_open.js"), Json::array({windowOpenHandler}));
  if (!recorder.empty()) add(makeScript(recorder, false, InjectionTime::DocumentStart, ""));
  for (const auto& script : content.scripts())
    add(makeScript(script.source, script.mainFrameOnly, script.time, script.world));
}

void WebkitView::onUserMessage(const std::string& name, JSCValue* value) {
  const auto* handler = config_.content->handler(name);
  if (!handler || !handler->handler) return;
  auto keep = shared_from_this();
  ScriptMessage message;
  message.name = name;
  message.view = weak_from_this();
  message.body = toJson(value).value_or(Json(nullptr));
  // Unwrap what the frame agent stamped on the message.
  if (message.body.is_object() && message.body.contains("__orvFrame") && message.body.contains("__orvBody")) {
    const Json frame = std::move(message.body["__orvFrame"]);
    Json body = std::move(message.body["__orvBody"]);  // a capture's body may be large
    message.body = std::move(body);
    message.frame.mainFrame = boolean(frame, "main").value_or(false);
    message.frame.url = text(frame, "url").value_or("");
    const std::string token = text(frame, "token").value_or("");
    auto it = agents_.find(token);
    if (it != agents_.end() && it->second.world == handler->world)
      message.frame.handle = FrameHandle{token, handler->world};
  }
  auto fn = handler->handler;  // the handler may remove itself
  fn(message);
}

void WebkitView::onWindowOpen(JSCValue* value) {
  const Json body = toJson(value).value_or(Json(nullptr));
  openFeatures_ = std::make_pair(text(body, "features").value_or(""), nowSeconds());
}

WindowFeatures WebkitView::takeWindowFeatures(WebKitNavigationAction* action) {
  auto recorded = std::exchange(openFeatures_, std::nullopt);
  // window.open asks with "other"; links and forms with a target say what they are.
  const bool script = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER;
  if (script && recorded && nowSeconds() - recorded->second < 2) return parseWindowFeatures(recorded->first);
  WindowFeatures none;
  none.fromScript = script;
  return none;
}

void WebkitView::onAgentMessage(const std::string& world, JSCValue* value, WebKitScriptMessageReply* reply) {
  const Json body = toJson(value).value_or(Json(nullptr));
  const std::string op = text(body, "op").value_or("");
  JSCContext* context = jsc_value_get_context(value);
  if (op == "hello") {
    char* uuid = g_uuid_string_random();
    const std::string token = uuid;
    g_free(uuid);
    Agent& agent = agents_[token];
    agent.world = world;
    agent.main = boolean(body, "main").value_or(false);
    agent.url = text(body, "url").value_or("");
    agent.lastSeen = nowSeconds();
    JSCValue* answer = jsc_value_new_string(context, token.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return;
  }
  auto it = agents_.find(text(body, "token").value_or(""));
  if (op != "poll" || it == agents_.end() || it->second.world != world) {
    webkit_script_message_reply_return_error_message(reply, "unknown frame");
    return;
  }
  Agent& agent = it->second;
  agent.lastSeen = nowSeconds();
  if (agent.reply) answerPoll(agent, nullptr);  // a stale poll: answer it empty
  agent.reply = webkit_script_message_reply_ref(reply);
  agent.context = JSC_CONTEXT(g_object_ref(context));
  agent.heldSince = agent.lastSeen;
  if (const auto done = object(body, "done")) {
    const auto id = integer(*done, "id");
    if (id && *id >= 0) {
      ScriptResult result;
      result.ok = boolean(*done, "ok").value_or(false);
      if (result.ok) {
        if (auto json = parseJson(text(*done, "json").value_or("null"))) result.value = std::move(*json);
        else result.ok = false, result.error = "the result is not a JSON value";
      } else {
        result.error = text(*done, "error").value_or("evaluation failed");
      }
      // Agents share the page's world, so any frame can post a poll: a result counts only
      // from the agent the script was handed to.
      const std::string from = it->first;
      finishEval(static_cast<std::uint64_t>(*id), std::move(result), &from);
    }
  }
  // finishEval may have ended this view's agents; look again.
  auto again = agents_.find(it->first);
  if (again != agents_.end()) send(again->second);
}

void WebkitView::answerPoll(Agent& agent, const Json& value) {
  if (!agent.reply) return;
  JSCValue* answer = jsc_value_new_from_json(agent.context, value.dump().c_str());
  webkit_script_message_reply_return_value(agent.reply, answer);
  if (answer) g_object_unref(answer);
  webkit_script_message_reply_unref(agent.reply);
  g_object_unref(agent.context);
  agent.reply = nullptr;
  agent.context = nullptr;
}

void WebkitView::send(Agent& agent) {
  if (!agent.reply || agent.commands.empty()) return;
  auto [id, script] = std::move(agent.commands.front());
  agent.commands.pop_front();
  answerPoll(agent, Json{{"id", id}, {"script", script}});
}

void WebkitView::evaluateInFrame(const FrameHandle& frame, const std::string& script, ScriptDone done) {
  auto it = agents_.find(frame.token);
  std::string problem;
  if (!frame.valid() || it == agents_.end()) problem = "the frame is gone";
  else if (it->second.world != frame.world) problem = "the frame handle belongs to another script world";
  if (!problem.empty()) {
    // Never inside the call.
    idleCallWhileAlive(
        weak_from_this(),
        [done = std::move(done), problem] {
          if (done) done(ScriptResult{false, nullptr, problem});
        },
        G_PRIORITY_DEFAULT);
    return;
  }
  const std::uint64_t id = ++nextEval_;
  evals_[id] = PendingEval{frame.token, nowSeconds(), std::move(done)};
  it->second.commands.emplace_back(id, script);
  send(it->second);
}

void WebkitView::finishEval(std::uint64_t id, ScriptResult result, const std::string* from) {
  auto it = evals_.find(id);
  if (it == evals_.end() || (from && it->second.token != *from)) return;
  ScriptDone done = std::move(it->second.done);
  evals_.erase(it);
  if (done) done(std::move(result));
}

void WebkitView::sweep() {
  auto keep = shared_from_this();
  const double now = nowSeconds();
  for (auto it = agents_.begin(); it != agents_.end();) {
    Agent& agent = it->second;
    if (agent.reply && now - agent.heldSince > idleReplySeconds) {
      answerPoll(agent, nullptr);  // the agent polls again if its frame is still there
      agent.lastSeen = now;
    }
    if (!agent.reply && now - agent.lastSeen > agentGoneSeconds) {
      it = agents_.erase(it);
      continue;
    }
    ++it;
  }
  std::vector<std::uint64_t> expired;
  for (const auto& [id, eval] : evals_)
    if (!agents_.count(eval.token) || now - eval.since > evalGiveUpSeconds) expired.push_back(id);
  for (auto id : expired) finishEval(id, ScriptResult{false, nullptr, "the frame is gone"});
}

}  // namespace orv::wk
