/*
 * Requests addresses from the asset route and compares each reply with the page read straight from
 * the program's own asset table, so a 200 must carry exactly the embedded bytes.
 */
#include <gtest/gtest.h>

#include "app_context.hpp"
#include "assets/asset_route.hpp"

namespace {

TEST(AssetOrigin, ServesOnlyTheEmbeddedTable) {
  const auto ctx = qv::produce_app_context();
  ASSERT_TRUE(ctx.has_value());
  const auto page = ctx->assets.get("/bootstrap.html");
  ASSERT_TRUE(page.has_value());
  struct Case {
    const char* uri;
    int status;
  };
  // Scheme, host and path must all match, the path with its case and without a trailing slash.
  // Query and fragment play no part in the lookup.
  const Case cases[] = {
      {"qv-asset://localhost/bootstrap.html", 200},
      {"qv-asset://localhost/bootstrap.html?retry=1#top", 200},
      {"qv-asset://localhost/", 404},
      {"qv-asset://localhost/other.html", 404},
      {"qv-asset://localhost/bootstrap.html/", 404},
      {"qv-asset://localhost/BOOTSTRAP.HTML", 404},
      {"qv-asset://localhost/x/../bootstrap.html", 200},  // the URL parser resolves dot segments
      {"qv-asset://elsewhere/bootstrap.html", 404},
      {"https://localhost/bootstrap.html", 404},
      {"not a url", 404},
  };
  for (const auto& c : cases) {
    const auto reply = shell::detail::serve_asset(ctx->assets, c.uri);
    EXPECT_EQ(reply.status, c.status) << c.uri;
    // Refusals are judged by their status alone.
    if (c.status != 200) continue;
    EXPECT_EQ(reply.content_type, "text/html") << c.uri;
    EXPECT_EQ(reply.body, *page) << c.uri;
  }
}

}  // namespace
