// The native file-open dialog (GtkFileChooserNative: the desktop portal's dialog where there
// is one, GTK's own otherwise).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/utf8.h"
#include "shell/facilities.h"
#include "shell/g_ref.h"
#include "shell/gtk_app.h"
#include "shell/json_text.h"
#include "shell/test_hooks.h"

namespace shell {
namespace {

std::string ascii_case(std::string text, bool upper) {
  for (char& c : text) c = upper ? base::ascii_upper(c) : base::ascii_lower(c);
  return text;
}

// {"name": ..., "extensions": [...]} as a GTK filter. GTK's patterns are case-sensitive, so
// each extension is matched in lower and in upper case ("*.xml", "*.XML").
GtkFileFilter* make_filter(const nlohmann::ordered_json& spec) {
  GtkFileFilter* filter = gtk_file_filter_new();
  if (const auto name = spec.find("name"); name != spec.end() && name->is_string()) {
    gtk_file_filter_set_name(filter, name->get<std::string>().c_str());
  }
  if (const auto extensions = spec.find("extensions");
      extensions != spec.end() && extensions->is_array()) {
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) continue;
      const std::string text = extension.get<std::string>();
      if (text == "*") {
        gtk_file_filter_add_pattern(filter, "*");
        continue;
      }
      gtk_file_filter_add_pattern(filter, ("*." + ascii_case(text, false)).c_str());
      gtk_file_filter_add_pattern(filter, ("*." + ascii_case(text, true)).c_str());
    }
  }
  return filter;
}

// Answers the chosen path, or null for none. File names here are bytes: a path that is not
// valid UTF-8 cannot travel as JSON text unchanged, and a changed path names another file or
// none, so the call is refused with kPathNotUtf8Rejection instead.
void answer_choice(Responder& responder, const std::optional<std::string_view>& path) {
  if (!path) return responder.resolve("null");
  if (base::check_utf8(*path) != base::Utf8Status::kValid) {
    return responder.reject_json(std::string(kPathNotUtf8Rejection));
  }
  responder.resolve(to_json_string(*path));
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Responder> responder(static_cast<Responder*>(data));
  const GObjectRef<GtkNativeDialog> owned(dialog);
  // A choice without a file-system path answers null, like a cancelled dialog.
  const GCharRef path(response == GTK_RESPONSE_ACCEPT
                          ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                          : nullptr);
  answer_choice(*responder, path ? std::optional<std::string_view>(path.get()) : std::nullopt);
}

void open_file(PluginCall& call) {
  const nlohmann::ordered_json* options = nullptr;
  if (call.args.is_object()) {
    if (const auto it = call.args.find("options"); it != call.args.end() && it->is_object()) {
      options = &*it;
    }
  }
  if (options != nullptr) {
    for (const char* key : {"multiple", "directory"}) {
      const auto it = options->find(key);
      if (it != options->end() && it->is_boolean() && it->get<bool>()) {
        return call.responder.reject(
            std::string("the file dialog of this shell opens one file; option \"") + key +
            "\" is not supported");
      }
    }
  }
  // The test build's stand-in for the user's choice.
  switch (const DialogOverride answer = dialog_answer_override(); answer.kind) {
    case DialogOverride::Kind::kShowDialog:
      break;
    case DialogOverride::Kind::kCancel:
      return answer_choice(call.responder, std::nullopt);
    case DialogOverride::Kind::kChoose:
      return answer_choice(call.responder, answer.path);
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, call.window.gtk_window(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  if (options != nullptr) {
    if (const auto filters = options->find("filters");
        filters != options->end() && filters->is_array()) {
      for (const auto& spec : *filters) {
        if (spec.is_object())
          gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), make_filter(spec));
      }
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response),
                   new Responder(std::move(call.responder)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

Plugin dialog_plugin() { return {"dialog", {{"open", open_file}}, nullptr}; }

}  // namespace shell
