/*
 * Builds a GTK top-level window around one web view from a WindowConfig, and keeps the list of
 * page event listeners. The constructor applies size, minimum size, position, frame functions,
 * decoration, focus and icon, then adds the view. It sets fullscreen or maximised afterwards and
 * shows the window last. listen hands out increasing ids starting at 1, and unlisten removes a
 * listener by id and event name together.
 */
#include "shell/window.h"

#include <algorithm>
#include <string>

#include "shell/g_ref.h"

namespace shell {
namespace {

void set_icon(GtkWindow* window, const IconView& icon) {
  // The icon is skipped unless its buffer holds exactly width*height RGBA pixels; for example,
  // 16x16 needs 1024 bytes. The product is computed in size_t.
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return;
  }
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the caller's icon buffer.
  const GBytesRef pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  // 8 bits per channel with alpha, and a row stride of width*4 bytes.
  const GObjectRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
      pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  gtk_window_set_icon(window, pixbuf.get());
}

// The window manager offers maximise and minimise unless the frame's functions leave them
// out; GDK sets them on the realised window, so the choice waits for "realize".
void restrict_frame_functions(GtkWindow* window, bool maximizable, bool minimizable) {
  // GDK_FUNC_ALL combined with other flags means all except those, so OR-ing in MAXIMIZE or
  // MINIMIZE removes them.
  const auto functions = static_cast<GdkWMFunction>(
      GDK_FUNC_ALL | (maximizable ? 0 : GDK_FUNC_MAXIMIZE) | (minimizable ? 0 : GDK_FUNC_MINIMIZE));
  // The flags travel as the signal's user data through GINT_TO_POINTER, so no storage has to
  // outlive the window.
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     gdk_window_set_functions(gtk_widget_get_window(widget),
                                              static_cast<GdkWMFunction>(GPOINTER_TO_INT(data)));
                   }),
                   GINT_TO_POINTER(functions));
}

}  // namespace

Window::Window(const WindowConfig& config, WebKitWebView* view, const IconView* icon)
    : label_(config.label), window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), view_(view) {
  gtk_window_set_title(window_, std::string(config.title).c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  // Hints are set only when either minimum is positive.
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_deletable(window_, config.closable);
  // The realize hook is attached only when a function has to be removed.
  if (!config.maximizable || !config.minimizable) {
    restrict_frame_functions(window_, config.maximizable, config.minimizable);
  }
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_accept_focus(window_, config.focus);
  if (icon != nullptr) set_icon(window_, *icon);

  // The view is added before showing, so show_all shows it too, and grab_focus acts on a view
  // inside the shown window.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  if (config.fullscreen) gtk_window_fullscreen(window_);
  if (config.maximized) gtk_window_maximize(window_);
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (config.focus) gtk_window_present(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
}

base::Status Window::unminimize() {
  gtk_window_deiconify(window_);
  return {};
}

base::Status Window::set_focus() {
  gtk_window_present(window_);
  return {};
}

void Window::close() { gtk_window_close(window_); }

std::uint64_t Window::listen(std::string event, std::uint64_t handler) {
  // Ids start at 1 and only increase, so no id is reused within one window.
  const std::uint64_t id = next_listener_++;
  listeners_.push_back({id, std::move(event), handler});
  return id;
}

void Window::unlisten(std::string_view event, std::uint64_t id) {
  // The id and the event must both match: an id given with the wrong event name removes nothing.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

}  // namespace shell
