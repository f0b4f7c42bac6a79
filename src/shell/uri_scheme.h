// Serving the embedded assets to WebKit under the program's own URI scheme, registered as
// secure and CORS-enabled, and the navigation rule that keeps every webview on those pages.
#pragma once

#include "shell/assets.h"
#include "shell/gtk_compat.h"

namespace shell {

// Answers every request of the app scheme in context from table (which must outlive it): the
// asset's bytes with its media type as content type and Content-Type header, or a failed
// request when the address or the asset is unknown.
void register_app_scheme(WebKitWebContext* context, const AssetTable& table);

// Refuses every navigation of view, in any frame, to an address that is not one of the
// program's own pages, and every request for a new window.
void restrict_navigation(WebKitWebView* view);

}  // namespace shell
