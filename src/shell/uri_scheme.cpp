/*
 * Serves the embedded asset table to WebKit under the app scheme and limits navigation. A
 * request's URI is mapped to an asset path and looked up with serve. The answer is an in-memory
 * stream over the asset's bytes, with status 200 and the asset's media type. An unknown address or
 * asset finishes the request with a not-found error. The decide-policy handler allows navigation
 * only to app addresses, refuses every new window, and leaves response decisions to WebKit's
 * default handling.
 */
#include "shell/uri_scheme.h"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "shell/app_uri.h"
#include "shell/g_ref.h"

namespace shell {
namespace {

void fail_request(WebKitURISchemeRequest* request, const std::string& message) {
  const GErrorRef error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  // data is the table pointer given at registration, so the table must outlive the context.
  const auto& table = *static_cast<const AssetTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = app_asset_path(uri);
  if (!path) {
    fail_request(request, fmt::format("{} is not an address of this application", uri));
    return;
  }
  auto served = serve(table, *path);
  if (!served) {
    fail_request(request, fmt::format("{} is not among the application's files", *path));
    return;
  }
  const std::string mime(served->mime);
  // The bytes move into a heap string that the GBytes owns. Its free function deletes the string
  // when the last reference to the bytes goes, which can be after this handler returns while the
  // stream is still being read.
  auto* bytes_owner = new std::string(std::move(served->bytes));
  const GBytesRef bytes(g_bytes_new_with_free_func(
      bytes_owner->data(), bytes_owner->size(),
      +[](gpointer owner) { delete static_cast<std::string*>(owner); }, bytes_owner));
  const GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GObjectRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  // Module scripts run only when served with a JavaScript media type: set it both ways.
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  // The response takes over the headers (and frees them).
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A null URI counts as foreign and is ignored.
      if (uri != nullptr && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      // TRUE tells WebKit the decision is made; the FALSE below leaves response decisions to the
      // default handling.
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      break;
  }
  return FALSE;
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& table) {
  const std::string scheme(kAppScheme);
  // The table's address becomes the handler's user data, with no destroy notify, so registration
  // never frees it.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_app_request,
                                         const_cast<AssetTable*>(&table), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void restrict_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace shell
