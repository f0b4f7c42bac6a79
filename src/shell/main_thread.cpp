/*
 * Posts a move-only callable to the default GLib main context: run_on_main boxes it on the heap,
 * run_task calls it once, and destroy_task deletes the box.
 */
#include "shell/main_thread.h"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace shell {
namespace {

using Task = std::move_only_function<void()>;

gboolean run_task(gpointer data) {
  // Nothing may unwind through the GLib loop.
  try {
    (*static_cast<Task*>(data))();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarrow: a main-thread task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "quarrow: a main-thread task failed\n");
  }
  // Returning G_SOURCE_REMOVE keeps GLib from calling the task a second time.
  return G_SOURCE_REMOVE;
}

void destroy_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

void run_on_main(std::move_only_function<void()> task) {
  auto owned = std::make_unique<Task>(std::move(task));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, owned.release(), destroy_task);
}

}  // namespace shell
