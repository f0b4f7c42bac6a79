#include "main/app_context.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(SemanticVersion, Parse) {
  struct Case {
    std::string_view text;
    std::optional<SemanticVersion> want;
  };
  const Case cases[] = {
      {"0.1.2", SemanticVersion{0, 1, 2, "", ""}},
      {"10.20.30", SemanticVersion{10, 20, 30, "", ""}},
      {"1.2.3-rc.1+build.5", SemanticVersion{1, 2, 3, "rc.1", "build.5"}},
      {"1.2.3-alpha-b", SemanticVersion{1, 2, 3, "alpha-b", ""}},
      {"1.2.3+b-1.007", SemanticVersion{1, 2, 3, "", "b-1.007"}},
      {"18446744073709551615.0.0", SemanticVersion{18446744073709551615u, 0, 0, "", ""}},
      {"18446744073709551616.0.0", std::nullopt},
      {"01.2.3", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"v1.2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1.2.3-", std::nullopt},
      {"1.2.3+", std::nullopt},
      {"1.2.3-01", std::nullopt},
      {"1.2.3-a..b", std::nullopt},
      {"1.2.3-a_b", std::nullopt},
      {"1..3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_semantic_version(c.text), c.want);
  }
}

TEST(AppContext, GathersWhatTheShellIsBuiltFrom) {
  const shell::AssetTable assets{};
  base::Result<AppContext> context = make_app_context(assets);
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->package.version, (SemanticVersion{0, 1, 2, "", ""}));
  EXPECT_EQ(context->assets, &assets);
  EXPECT_EQ(context->access, &shell::resolved_access());
  EXPECT_EQ(context->manifests, &shell::plugin_manifests());
  ASSERT_EQ(context->config.windows.size(), 1u);
  EXPECT_EQ(context->config.windows[0].label, "main");
  ASSERT_TRUE(context->default_window_icon);
  EXPECT_EQ(context->default_window_icon, load_default_window_icon(32));
}

}  // namespace
}  // namespace app
