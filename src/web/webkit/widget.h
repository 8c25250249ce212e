#pragma once
// For widget code: the toolkit widget that shows a web view made by the WebKitGTK engine.
#include <gtk/gtk.h>

#include "web/web_engine.h"

namespace orv {

// The GtkWidget of a web view of makeWebkitEngine's making; null for any other web view. The
// view keeps its own reference: put the widget into a container and take it out again before
// the view goes.
GtkWidget* webViewWidget(WebView& view);

}  // namespace orv
