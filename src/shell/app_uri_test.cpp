/*
 * Checks, from a table of cases, which addresses app_asset_path turns into asset paths and which
 * it rejects, and that is_app_uri agrees with it on every case. A second test confirms that the
 * start page's address reads back to its own path.
 */
#include "shell/app_uri.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(AppUriTest, AssetPathOfAddresses) {
  struct Case {
    std::string_view uri;
    std::optional<std::string> want;
  };
  // The rejected cases are a truncated or non-hex escape, the host in other case, a port, a user
  // part, a longer host, a missing "//", another scheme and the empty text.
  const Case cases[] = {
      {"quarrow://localhost/index.html", "/index.html"},
      {"quarrow://localhost/assets/index-8fc91d37.js", "/assets/index-8fc91d37.js"},
      {"QUARROW://localhost/index.html", "/index.html"},  // schemes ignore case
      {"quarrow://localhost", "/"},
      {"quarrow://localhost/", "/"},
      {"quarrow://localhost/a.js?v=1#top", "/a.js"},
      {"quarrow://localhost?x", "/"},
      {"quarrow://localhost/a%20b.css", "/a b.css"},
      {"quarrow://localhost/%E6%95%B0.svg", "/数.svg"},
      {"quarrow://localhost/bad%2", std::nullopt},
      {"quarrow://localhost/bad%zz", std::nullopt},
      {"quarrow://LOCALHOST/index.html", std::nullopt},
      {"quarrow://localhost:8080/index.html", std::nullopt},
      {"quarrow://user@localhost/index.html", std::nullopt},
      {"quarrow://localhost.evil/index.html", std::nullopt},
      {"quarrow:/index.html", std::nullopt},
      {"https://localhost/index.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(app_asset_path(c.uri), c.want);
    EXPECT_EQ(is_app_uri(c.uri), c.want.has_value());
  }
}

TEST(AppUriTest, StartPageAddressReadsBack) {
  EXPECT_EQ(app_url("index.html"), "quarrow://localhost/index.html");
  EXPECT_EQ(app_asset_path(app_url("index.html")), "/index.html");
}

}  // namespace
}  // namespace shell
