/*
 * Asks the asset server for a range of addresses and checks the status, and for a hit the type and
 * the bytes. The table comes from the program's own context, so the expected body is read from the
 * same place the server reads it.
 */
#include "assets/asset_route.hpp"

#include <gtest/gtest.h>

#include "app_context.hpp"
#include "row_name.hpp"

namespace {

struct Row {
  const char* name;
  const char* uri;
  int status;
};

// Query and fragment play no part in the lookup, while case and a trailing slash do.
const Row rows[] = {
    {"the page", "qv-asset://localhost/bootstrap.html", 200},
    {"query and fragment", "qv-asset://localhost/bootstrap.html?retry=1#top", 200},
    {"the root", "qv-asset://localhost/", 404},
    {"another name", "qv-asset://localhost/other.html", 404},
    {"a trailing slash", "qv-asset://localhost/bootstrap.html/", 404},
    {"another case", "qv-asset://localhost/BOOTSTRAP.HTML", 404},
    // The URL parser resolves dot segments.
    {"dot segments", "qv-asset://localhost/x/../bootstrap.html", 200},
    {"another host", "qv-asset://elsewhere/bootstrap.html", 404},
    {"another scheme", "https://localhost/bootstrap.html", 404},
    {"not a url", "not a url", 404},
};

class AssetOrigin : public ::testing::TestWithParam<Row> {};

TEST_P(AssetOrigin, ServesOnlyTheEmbeddedTable) {
  const auto& c = GetParam();
  const auto ctx = qv::produce_app_context();
  ASSERT_TRUE(ctx.has_value());
  const auto page = ctx->assets.get("/bootstrap.html");
  ASSERT_TRUE(page.has_value());
  const auto reply = shell::detail::serve_asset(ctx->assets, c.uri);
  EXPECT_EQ(reply.status, c.status) << c.uri;
  // A refused address has only its status checked.
  if (c.status != 200) return;
  EXPECT_EQ(reply.content_type, "text/html") << c.uri;
  EXPECT_EQ(reply.body, *page) << c.uri;
}

INSTANTIATE_TEST_SUITE_P(Rows, AssetOrigin, ::testing::ValuesIn(rows), test::RowName{});

}  // namespace
