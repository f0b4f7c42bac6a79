// Handing work to the main thread, the only thread that touches GTK and WebKit. Tasks posted
// from other threads run on the main loop in the order they were posted.
#pragma once

#include <functional>

namespace shell {

// Runs task on the main loop's thread (g_main_context_invoke_full on the default context):
// at once when called there while the loop runs, else from the loop, in posting order.
void run_on_main(std::move_only_function<void()> task);

}  // namespace shell
