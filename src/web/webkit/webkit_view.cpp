// The web view: settings, loading, and the engine's questions forwarded to the delegate.
#include <utility>

#include "web/user_agent.h"
#include "web/webkit/webkit_internal.h"

namespace orv::wk {

namespace {

WebkitView* self(gpointer data) { return static_cast<WebkitView*>(data); }

NavigationType toType(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
    default: return NavigationType::Other;
  }
}

NavigationAction toAction(WebKitNavigationAction* action, std::optional<bool> mainFrame) {
  NavigationAction out;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr) out.url = uri;
  out.type = toType(webkit_navigation_action_get_navigation_type(action));
  out.mainFrame = mainFrame;
  out.userGesture = webkit_navigation_action_is_user_gesture(action);
  out.redirect = webkit_navigation_action_is_redirect(action);
  return out;
}

void disableFeature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

WebkitView::WebkitView(WebViewConfig config, std::weak_ptr<WebViewDelegate> delegate)
    : config_(std::move(config)), delegate_(std::move(delegate)) {}

void WebkitView::start(WebkitView* related, WebKitWebContext* context) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, config_.javaScriptEnabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings,
                                                                config_.javaScriptCanOpenWindowsAutomatically);
  webkit_settings_set_media_playback_requires_user_gesture(settings, config_.mediaNeedsUserAction);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, config_.backForwardGestures);
  if (!config_.applicationName.empty()) {
    const std::string agent = userAgentWith(webkit_settings_get_user_agent(settings), config_.applicationName);
    webkit_settings_set_user_agent(settings, agent.c_str());
  }
  // Without the browser caches, a page left for another site is not kept either: its process
  // would live on with it.
  WebKitWebContext* pool = context ? context : webkit_web_view_get_context(related->view_);
  webkit_settings_set_enable_page_cache(settings,
                                        webkit_web_context_get_cache_model(pool) == WEBKIT_CACHE_MODEL_WEB_BROWSER);
  if (config_.keepRunningWhenHidden) {
    // Otherwise a hidden view's timers drop to about once a second.
    disableFeature(settings, "HiddenPageDOMTimerThrottling");
    disableFeature(settings, "PageVisibilityBasedProcessSuppression");
  }

  // One content manager per view: the engine's messages name no web view, so a shared manager
  // could not say which view sent them.
  manager_ = webkit_user_content_manager_new();
  auto* store = static_cast<WebkitStore*>(config_.store.get());
  if (related) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view_, "settings",
                                         settings, "user-content-manager", manager_, nullptr));
    group_ = related->group_;
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session",
                                         store->session(), "settings", settings, "user-content-manager",
                                         manager_, nullptr));
    group_ = std::make_shared<ProcessGroup>();
  }
  ++group_->views;
  g_object_unref(settings);
  g_object_ref_sink(view_);
  g_object_set_data(G_OBJECT(view_), "orv-view", this);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(onTitle), this);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view_, "ready-to-show", G_CALLBACK(onReadyToShow), this);
  g_signal_connect(view_, "close", G_CALLBACK(onClose), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(onFileChooser), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);

  std::weak_ptr<WebView> weak = weak_from_this();
  contentListener_ = config_.content->listen([weak] {
    if (auto view = std::static_pointer_cast<WebkitView>(weak.lock())) view->syncContent();
  });
  syncContent();
  sweepSource_ = g_timeout_add_seconds(
      5, [](gpointer data) -> gboolean {
        self(data)->sweep();
        return G_SOURCE_CONTINUE;
      },
      this);
}

WebkitView::~WebkitView() {
  if (group_) --group_->views;
  if (sweepSource_) g_source_remove(sweepSource_);
  if (timeoutSource_) g_source_remove(timeoutSource_);
  if (config_.content) config_.content->unlisten(contentListener_);
  for (auto& [token, agent] : agents_) {
    if (agent.reply) webkit_script_message_reply_unref(agent.reply);
    if (agent.context) g_object_unref(agent.context);
  }
  for (auto& [id, eval] : evals_)
    if (eval.done) eval.done(ScriptResult{false, nullptr, "the web view is gone"});
  if (manager_) {
    g_signal_handlers_disconnect_by_data(manager_, this);
    g_object_unref(manager_);
  }
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_set_data(G_OBJECT(view_), "orv-view", nullptr);
    g_object_unref(view_);
  }
}

void WebkitView::load(const std::string& url, std::optional<double> timeoutSeconds) {
  failurePending_ = false;
  if (timeoutSource_) g_source_remove(timeoutSource_), timeoutSource_ = 0;
  webkit_web_view_load_uri(view_, url.c_str());
  if (!timeoutSeconds) return;
  // The engine has no request timeout: stop a load that has not begun to show in time.
  timeoutSource_ = g_timeout_add(
      static_cast<guint>(*timeoutSeconds * 1000),
      [](gpointer data) -> gboolean {
        auto* view = self(data);
        view->timeoutSource_ = 0;
        if (!view->committed_ && webkit_web_view_is_loading(view->view_)) {
          view->timedOut_ = true;
          webkit_web_view_stop_loading(view->view_);
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void WebkitView::loadHtml(const std::string& html, const std::string& baseUrl) {
  failurePending_ = false;
  webkit_web_view_load_html(view_, html.c_str(), baseUrl.empty() ? nullptr : baseUrl.c_str());
}

void WebkitView::reload() {
  // The engine's own reload of an alternate page would do the same; this does not depend on it.
  if (failure_) load(failure_->url, std::nullopt);
  else webkit_web_view_reload(view_);
}

void WebkitView::reloadFromOrigin() {
  if (failure_) load(failure_->url, std::nullopt);
  else webkit_web_view_reload_bypass_cache(view_);
}

void WebkitView::showFailurePage(const std::string& html, const FailedLoad& failed) {
  failure_ = failed;
  failurePending_ = true;
  // The page's own address is about:blank, an opaque origin: no page script takes it for the
  // site, and the site's storage and cookies are out of its reach. The engine keeps the failed
  // address for the history entry.
  webkit_web_view_load_alternate_html(view_, html.c_str(), failed.url.c_str(), "about:blank");
}

std::string WebkitView::url() const {
  if (failure_) return "";
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

std::string WebkitView::title() const {
  const char* title = webkit_web_view_get_title(view_);
  return title ? title : "";
}

void WebkitView::evaluate(const std::string& script, const std::string& world, ScriptDone done) {
  struct Call {
    std::weak_ptr<WebView> view;
    ScriptDone done;
  };
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), world.empty() ? nullptr : world.c_str(), nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        ScriptResult out;
        if (error) {
          out.error = error->message ? error->message : "evaluation failed";
          g_error_free(error);
        } else if (auto json = toJson(value)) {
          out.ok = true;
          out.value = std::move(*json);
        } else {
          out.error = "the result is not a JSON value";
        }
        if (value) g_object_unref(value);
        if (call->done && !call->view.expired()) call->done(std::move(out));
      },
      new Call{weak_from_this(), std::move(done)});
}

void WebkitView::downloadStarted(WebKitDownload* download) {
  bool fromResponse = false;
  if (!downloadKinds_.empty()) {
    fromResponse = downloadKinds_.front();
    downloadKinds_.pop_front();
  }
  auto wrapped = std::make_shared<WebkitDownload>(download);
  wrapped->start();
  auto keep = shared_from_this();
  if (auto d = delegate()) d->didBecomeDownload(*this, wrapped, fromResponse);
}

gboolean WebkitView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* view = self(data);
  auto keep = view->shared_from_this();
  auto d = view->delegate();
  Policy policy = Policy::Allow;
  bool fromResponse = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const NavigationResponse response =
        toResponse(webkit_response_policy_decision_get_response(r),
                   webkit_response_policy_decision_is_mime_type_supported(r),
                   webkit_response_policy_decision_is_main_frame_main_resource(r));
    fromResponse = true;
    policy = d ? d->decideResponse(*view, response)
               : (response.canShowMimeType ? Policy::Allow : Policy::Cancel);
  } else {
    auto* n = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    // A new-window request has no frame yet: it counts as a main frame.
    const std::optional<bool> main =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? std::optional<bool>(true) : std::nullopt;
    const NavigationAction action = toAction(webkit_navigation_policy_decision_get_navigation_action(n), main);
    if (d) policy = d->decideNavigation(*view, action);
  }
  switch (policy) {
    case Policy::Allow: webkit_policy_decision_use(decision); break;
    case Policy::Cancel: webkit_policy_decision_ignore(decision); break;
    case Policy::Download:
      view->downloadKinds_.push_back(fromResponse);
      webkit_policy_decision_download(decision);
      break;
  }
  return TRUE;
}

void WebkitView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* view = self(data);
  auto keep = view->shared_from_this();
  auto d = view->delegate();
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      view->inFailurePage_ = view->failurePending_;
      view->failurePending_ = false;
      if (view->inFailurePage_) break;
      view->committed_ = false;
      view->failed_ = false;
      if (d) d->loadStarted(*view);
      break;
    case WEBKIT_LOAD_COMMITTED:
      if (view->inFailurePage_) break;
      view->failure_.reset();
      view->committed_ = true;
      view->endedProcess_ = false;
      view->followSite();
      if (d) d->loadCommitted(*view);
      break;
    case WEBKIT_LOAD_FINISHED:
      if (view->inFailurePage_) {
        view->inFailurePage_ = false;
        break;
      }
      if (view->timeoutSource_) g_source_remove(view->timeoutSource_), view->timeoutSource_ = 0;
      // The engine says "finished" after a failure too; the delegate heard the failure.
      if (!view->failed_ && d) d->loadFinished(*view);
      view->failed_ = false;
      break;
    default: break;
  }
}

gboolean WebkitView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, const char* uri, GError* error,
                                  gpointer data) {
  auto* view = self(data);
  auto keep = view->shared_from_this();
  if (view->inFailurePage_) {
    // The failure page itself was stopped (a newer load): its owner asked for nothing of it.
    view->inFailurePage_ = false;
    return TRUE;
  }
  view->failed_ = true;
  if (view->timeoutSource_) g_source_remove(view->timeoutSource_), view->timeoutSource_ = 0;
  WebError e = toWebError(error);
  e.url = uri ? uri : "";
  if (view->timedOut_) {
    view->timedOut_ = false;
    e.cancelled = false;
    e.timedOut = true;
    e.problem = LoadProblem::TimedOut;
    e.message = "the request timed out";
  }
  if (auto d = view->delegate()) {
    if (event == WEBKIT_LOAD_STARTED && !view->committed_) d->provisionalLoadFailed(*view, e);
    else d->loadFailed(*view, e);
  }
  return TRUE;  // no engine error page: owners show their own
}

void WebkitView::onTitle(WebKitWebView*, GParamSpec*, gpointer data) {
  auto* view = self(data);
  auto keep = view->shared_from_this();
  if (auto d = view->delegate()) d->titleChanged(*view);
}

GtkWidget* WebkitView::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* view = self(data);
  auto keep = view->shared_from_this();
  const WindowFeatures features = view->takeWindowFeatures(action);
  auto d = view->delegate();
  if (!d) return nullptr;
  WebViewConfig config = view->config_;
  config.relatedTo = view->weak_from_this();
  auto created = d->createWebView(*view, config, toAction(action, true), features);
  auto* wk = dynamic_cast<WebkitView*>(created.get());
  if (!wk) return nullptr;
  // The signal hands its reference to the engine, which keeps none: our own reference is the
  // one that keeps the new view, so none is added here.
  return GTK_WIDGET(wk->view_);
}

std::string siteOfUrl(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return "";
  const char* host = g_uri_get_host(uri);
  std::string site;
  if (host && *host) {
    // An address or a single-label name has no registrable domain: the host is the site.
    const char* base = soup_tld_get_base_domain(host, nullptr);
    site = std::string(g_uri_get_scheme(uri)) + "://" + (base ? base : host);
  }
  g_uri_unref(uri);
  return site;
}

void WebkitView::followSite() {
  const char* uri = webkit_web_view_get_uri(view_);
  const std::string site = siteOfUrl(uri ? uri : "");
  if (site.empty()) return;  // about:blank and the like keep their process
  if (group_->site.empty() || group_->views == 1) group_->site = site;
  if (group_->site == site) return;
  --group_->views;
  group_ = std::make_shared<ProcessGroup>(ProcessGroup{1, site});
}

void WebkitView::endProcess() {
  // Other views (tabs of the same store and site, a popup of this page) would lose their pages.
  if (!group_ || group_->views != 1) return;
  endedProcess_ = true;
  webkit_web_view_terminate_web_process(view_);
}

void WebkitView::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* view = self(data);
  // Ended by endProcess: asked for. Ended through another view's request all the same: its
  // owner did not ask, and hears of it as of a crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && view->endedProcess_) return;
  // The engine starts a process for each page it loads again: the views part.
  if (view->group_->views > 1) {
    --view->group_->views;
    view->group_ = std::make_shared<ProcessGroup>(ProcessGroup{1, ""});
  }
  auto keep = view->shared_from_this();
  if (auto d = view->delegate()) d->webProcessCrashed(*view);
}

void WebkitView::onReadyToShow(WebKitWebView*, gpointer data) {
  auto* view = self(data);
  auto keep = view->shared_from_this();
  if (auto d = view->delegate()) d->readyToShow(*view);
}

void WebkitView::onClose(WebKitWebView*, gpointer data) {
  auto* view = self(data);
  auto keep = view->shared_from_this();
  if (auto d = view->delegate()) d->webViewDidClose(*view);
}

gboolean WebkitView::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* view = self(data);
  auto keep = view->shared_from_this();
  auto d = view->delegate();
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  const char* text = webkit_script_dialog_get_message(dialog);
  const std::string message = text ? text : "";
  // Answered later: the page waits until the dialog is closed. A second answer is ignored.
  auto pending = std::make_shared<WebKitScriptDialog*>(webkit_script_dialog_ref(dialog));
  auto closeWith = [pending](std::optional<bool> confirmed) {
    if (!*pending) return;
    if (confirmed) webkit_script_dialog_confirm_set_confirmed(*pending, *confirmed);
    webkit_script_dialog_close(*pending);
    webkit_script_dialog_unref(*pending);
    *pending = nullptr;
  };
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      if (d) d->runAlert(*view, message, [closeWith] { closeWith(std::nullopt); });
      else closeWith(std::nullopt);
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      if (d) d->runConfirm(*view, message, [closeWith](bool ok) { closeWith(ok); });
      else closeWith(false);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      closeWith(true);  // leaving a page is never held up
      break;
    default:
      closeWith(std::nullopt);  // prompts answer nothing
      break;
  }
  return TRUE;
}

gboolean WebkitView::onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto* view = self(data);
  auto keep = view->shared_from_this();
  auto pending = std::make_shared<WebKitFileChooserRequest*>(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)));
  auto answer = [pending](std::optional<std::vector<std::string>> paths) {
    if (!*pending) return;
    if (paths && !paths->empty()) {
      std::vector<const char*> list;
      for (const auto& p : *paths) list.push_back(p.c_str());
      list.push_back(nullptr);
      webkit_file_chooser_request_select_files(*pending, list.data());
    } else {
      webkit_file_chooser_request_cancel(*pending);
    }
    g_object_unref(*pending);
    *pending = nullptr;
  };
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  if (auto d = view->delegate()) d->runOpenPanel(*view, multiple, answer);
  else answer(std::nullopt);
  return TRUE;
}

}  // namespace orv::wk
