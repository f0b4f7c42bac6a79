/*
 * Checks that make_app_context succeeds with the compiled-in version, and that the shell context
 * built from it carries the identifier, the one window, the access tables and the assets passed
 * in.
 */
#include "main/app_context.h"

#include <gtest/gtest.h>

#include "shell/access.h"

namespace app {
namespace {

TEST(AppContext, GathersWhatTheShellIsBuiltFrom) {
  const shell::AssetTable assets{};
  base::Result<AppContext> context = make_app_context(assets);
  ASSERT_TRUE(context) << context.error();
  ASSERT_TRUE(context->default_window_icon);
  // The context asks for size 0, so equality with the 32-pixel icon confirms that an unknown size
  // becomes 32.
  EXPECT_EQ(context->default_window_icon, load_default_window_icon(32));

  const shell::Context shell = context->shell_context();
  EXPECT_EQ(shell.identifier, "quarrow-app");
  EXPECT_EQ(shell.assets, &assets);
  EXPECT_EQ(shell.access, &shell::resolved_access());
  ASSERT_EQ(shell.windows.size(), 1u);
  EXPECT_EQ(shell.windows[0].label, "main");
  ASSERT_TRUE(shell.window_icon);
  EXPECT_EQ(shell.window_icon->width, context->default_window_icon->width);
  // Same pixel address: the shell's icon borrows the context's pixels rather than holding its own.
  EXPECT_EQ(shell.window_icon->rgba.data(), context->default_window_icon->rgba.data());
}

}  // namespace
}  // namespace app
