#include "web/webkit/engine_check.h"

#include <webkit/webkit.h>

namespace orv {

bool webEngineWorks() {
  // The user-content manager is part of every web view's configuration and, unlike
  // WebKitSettings, can be made without a display (settings probe the GL stack).
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!WEBKIT_IS_USER_CONTENT_MANAGER(content)) return false;
  g_object_unref(content);
  return true;
}

}  // namespace orv
