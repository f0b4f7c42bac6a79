#include "main/update_check.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "main/app_config.h"
#include "main/version.h"
#include "shell/json_text.h"

namespace app {
namespace {

constexpr std::string_view kManifestPath = "/downloads/quarrow/latest/update-manifest.json";
constexpr std::string_view kDownloadPath = "/tools/quarrow";
// Bounds the whole check, counted from its start: resolving, connecting, the TLS handshake,
// sending, every redirect and the whole response, whatever pace the server keeps.
constexpr std::chrono::milliseconds kTimeout(5000);
// A manifest is a few hundred bytes; a longer body is refused as a failed check, so that a
// server cannot make the program hold more than this.
constexpr std::size_t kMaxManifestBytes = 64 * 1024;
// Enough for a host that moves its files; a loop of redirects ends here rather than at the
// time-out.
constexpr long kMaxRedirects = 5;

using Clock = std::chrono::steady_clock;

std::string maker_address(std::string_view path) {
  return fmt::format("https://{}{}", kMakerHost, path);
}

// curl_global_init is not thread-safe; a function-local static runs it exactly once.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Response {
  long status = 0;
  std::string body;
};

// Collects the body up to kMaxManifestBytes; a longer body, or a failed append, aborts the
// transfer (curl then reports a failure) instead of growing or throwing through curl.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& body = static_cast<Response*>(user)->body;
  const std::size_t n = size * count;
  if (n > kMaxManifestBytes - body.size()) return 0;
  try {
    body.append(data, n);
    return n;
  } catch (...) {
    return 0;
  }
}

// Called by curl while it works, also while it waits; a non-zero answer aborts the transfer.
int stop_at_deadline(void* deadline, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  return Clock::now() >= *static_cast<const Clock::time_point*>(deadline) ? 1 : 0;
}

// One GET of the manifest, over by `deadline`; nothing when the client reports any failure.
std::optional<Response> fetch(const UpdateSettings& settings, const Clock::time_point& deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return std::nullopt;
  if (!curl_ready()) return std::nullopt;
  const std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
  if (!curl) return std::nullopt;
  // curl sends "Accept: */*" by itself; an empty entry removes it. No user agent is set.
  const std::unique_ptr<curl_slist, CurlListDeleter> headers(curl_slist_append(nullptr, "Accept:"));
  if (!headers) return std::nullopt;

  Response response;
  CURL* const h = curl.get();
  bool ok =
      curl_easy_setopt(h, CURLOPT_URL, settings.manifest_url.c_str()) == CURLE_OK &&
      // Only HTTPS, also for redirects: a redirect must not drop the transport security.
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
      // curl's own time-outs, counted from now, and the progress callback as a second
      // guard of the same deadline.
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count())) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &stop_at_deadline) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &deadline) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
      // The check runs on a pool thread; curl must not use signals for its time-outs.
      // Names are resolved on curl's own thread, which the time-out bounds too.
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append_body) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &response) == CURLE_OK;
  if (ok && settings.ca_file) {
    // Trust exactly the given authorities; peer and host verification stay on.
    ok = curl_easy_setopt(h, CURLOPT_CAINFO, settings.ca_file->c_str()) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr)) == CURLE_OK;
  }
  if (!ok || curl_easy_perform(h) != CURLE_OK) return std::nullopt;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status) != CURLE_OK) {
    return std::nullopt;
  }
  return response;
}

UpdateInfo check(const UpdateSettings& settings) {
  const Clock::time_point deadline = Clock::now() + kTimeout;
  const UpdateInfo failed{kCheckFailed, {}, {}};
  const UpdateInfo up_to_date{kUpToDate, {}, {}};

  const auto built_in = parse_version(kVersion);
  if (!built_in) return up_to_date;

  const auto response = fetch(settings, deadline);
  if (!response || response->status != 200) return failed;

  // The JSON reader would skip a leading byte-order mark, but a manifest must be plain JSON.
  // Everything else that is not one UTF-8 JSON text (ill-formed UTF-8 included) the reader
  // refuses itself.
  if (std::string_view(response->body).starts_with("\xEF\xBB\xBF")) return failed;
  const auto manifest = nlohmann::json::parse(response->body, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return failed;

  // A member of any other JSON type counts as missing; a non-object has no members.
  const auto string_member = [&manifest](const char* key) -> const std::string* {
    if (!manifest.is_object()) return nullptr;
    const auto it = manifest.find(key);
    if (it == manifest.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
  };
  const std::string* url = nullptr;
  const std::string* notes = nullptr;
  const std::string* remote_text = string_member("latest");
  if (remote_text) {
    url = string_member("url");
    notes = string_member("notes");
  } else {
    remote_text = string_member("data");
    if (!remote_text) return failed;
  }

  const auto remote = parse_version(*remote_text);
  if (!remote || !is_newer(*remote, *built_in)) return up_to_date;
  return {kUpdateAvailable, url ? *url : default_download_url(), notes ? *notes : std::string()};
}

}  // namespace

UpdateSettings default_update_settings() {
#ifdef QUARROW_TEST_HOOKS
  // The test build's end-to-end runs point the check at a local server and its own authority.
  if (const char* url = std::getenv("QUARROW_TEST_MANIFEST_URL"); url != nullptr && *url != '\0') {
    const char* ca_file = std::getenv("QUARROW_TEST_CA_FILE");
    return {url, ca_file != nullptr && *ca_file != '\0' ? std::optional<std::string>(ca_file)
                                                        : std::nullopt};
  }
#endif
  return {maker_address(kManifestPath), std::nullopt};
}

std::string default_download_url() { return maker_address(kDownloadPath); }

UpdateInfo check_for_update(const UpdateSettings& settings) {
  try {
    return check(settings);
  } catch (const std::exception&) {
    // Only allocation can throw here; the check then failed like any other.
    return {kCheckFailed, {}, {}};
  }
}

std::string update_info_json(const UpdateInfo& info) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["status"] = info.status;
  answer["url"] = info.url;
  answer["notes"] = info.notes;
  return shell::to_json_text(answer);
}

void request_version(shell::Invocation invocation) {
  request_version(std::move(invocation), [] { return check_for_update(); });
}

void request_version(shell::Invocation invocation, std::move_only_function<UpdateInfo()> check) {
  // The check waits on the network on the blocking pool; the answer is sent from a worker.
  invocation.webview.app->runtime().spawn_blocking<UpdateInfo>(
      std::move(check),
      [responder = std::move(invocation.responder)](base::Result<UpdateInfo> result) mutable {
        // A check task that broke down (its error text is not shown) counts as a failed check.
        responder.resolve(update_info_json(result ? *result : UpdateInfo{kCheckFailed, {}, {}}));
      });
}

}  // namespace app
