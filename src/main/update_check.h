// The update check: fetches the published update manifest over HTTPS and tells the page
// whether a newer version than the built-in one exists, with its download address and notes.
// It stores nothing, retries nothing and logs nothing; every failure is folded into a status.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/invocation.h"

namespace app {

// A newer version is published: `url` and `notes` describe it.
inline constexpr std::uint16_t kUpdateAvailable = 200;
// No newer version, or the published version text cannot be read.
inline constexpr std::uint16_t kUpToDate = 201;
// The manifest could not be fetched or read, or the check itself broke down.
inline constexpr std::uint16_t kCheckFailed = 202;

// The result of one check; `url` and `notes` are empty unless `status` is kUpdateAvailable.
struct UpdateInfo {
  std::uint16_t status = kCheckFailed;
  std::string url;
  std::string notes;
};

// Where the check looks. Only tests change it, to point at a server of their own.
struct UpdateSettings {
  std::string manifest_url;
  // A PEM file of trusted certificate authorities used instead of the system's store.
  std::optional<std::string> ca_file;
};

// The built-in settings: the manifest on the maker's web host, the system's trust store.
[[nodiscard]] UpdateSettings default_update_settings();

// The address of the download page used when the manifest names none.
[[nodiscard]] std::string default_download_url();

// Runs one complete check with one HTTPS GET (redirects followed, over HTTPS only,
// certificates verified); blocks the calling thread for at most 5 seconds, whatever the
// server does. Never throws: a failure, a manifest body over 64 KiB included, is answered as
// kCheckFailed, an unreadable published version as kUpToDate.
[[nodiscard]] UpdateInfo check_for_update(
    const UpdateSettings& settings = default_update_settings());

// The compact JSON answer {"status":…,"url":…,"notes":…}, members in this order.
[[nodiscard]] std::string update_info_json(const UpdateInfo& info);

// The body of the page's command "request_version": runs check_for_update on the runtime's
// blocking pool and resolves the call with update_info_json; never rejects, and a check task
// that fails is answered as kCheckFailed. Returns at once; the call is answered later.
void request_version(shell::Invocation invocation);

// request_version with the check it runs given, so that tests can replace the network.
void request_version(shell::Invocation invocation, std::move_only_function<UpdateInfo()> check);

}  // namespace app
