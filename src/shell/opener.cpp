// The URL opener: the opener's address scope first, then the desktop's default application.
#include <gio/gio.h>

#include "shell/access.h"
#include "shell/facilities.h"
#include "shell/g_ref.h"
#include "shell/gtk_app.h"

namespace shell {
namespace {

// Reads the url and optional with arguments, checks them against the resolved access, then has GIO
// launch the desktop's default handler for the URI; each failing step answers with a rejection and
// stops.
void open_url(PluginCall& call) {
  auto url = string_arg(call, "url");
  if (!url) return call.responder.reject(url.error());
  auto with = optional_string_arg(call, "with");
  if (!with) return call.responder.reject(with.error());
  // The access check sees the url and the with value before anything is launched, so a refused
  // address never reaches GIO.
  if (auto allowed = check_open_url(*call.app.context().access, *url, *with); !allowed) {
    return call.responder.reject(allowed.error());
  }
  GError* failure = nullptr;
  if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &failure)) {
    const GErrorRef error(failure);
    return call.responder.reject(error->message);
  }
  call.responder.resolve("null");
}

}  // namespace

// Only open_url is registered, under the name "opener" that also keys the opener manifest.
Plugin opener_plugin() { return {"opener", {{"open_url", open_url}}, nullptr}; }

}  // namespace shell
