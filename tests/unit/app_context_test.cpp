#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app_context.hpp"
#include "assets/embedded_scripts.hpp"
#include "constants.hpp"
#include "embedded.hpp"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class AppContext : public ::testing::Test {
 protected:
  void SetUp() override {
    auto produced = qv::produce_app_context();
    ASSERT_TRUE(produced.has_value()) << produced.error().message;
    ctx = std::move(*produced);
  }
  shell::Context ctx;
};

TEST_F(AppContext, HoldsTheConfiguredApplication) {
  EXPECT_EQ(ctx.identity.product_name, "Quorvale Desktop");
  EXPECT_EQ(ctx.identity.version, "1.0.0");
  EXPECT_EQ(ctx.identity.identifier, "com.quorvale.desktop");
  EXPECT_EQ(ctx.package.name, qv::PRODUCT_NAME);
  EXPECT_EQ(ctx.package.version, (shell::SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(ctx.package.authors, "Quorvale LLC");
  EXPECT_EQ(ctx.package.description, "The Quorvale desktop app");
  EXPECT_EQ(ctx.package.package_name, "Quorvale");
  EXPECT_EQ(ctx.pages_dir, "../src");
  EXPECT_EQ(ctx.icon_files,
            (std::vector<std::string>{"icons/icon.icns", "icons/icon.ico", "icons/128x128.png"}));
  EXPECT_FALSE(ctx.security.csp.has_value());
  EXPECT_FALSE(ctx.security.freeze_prototype);
  EXPECT_FALSE(ctx.security.asset_access);
  EXPECT_TRUE(ctx.security.asset_access_scope.empty());
  EXPECT_EQ(ctx.security.capabilities, std::vector<std::string>{"default"});
  EXPECT_TRUE(ctx.page_interface_global);
  // The shell's page interface, the deep link's, then the opener's link interception.
  ASSERT_EQ(ctx.page_scripts.size(), 3u);
  EXPECT_NE(ctx.page_scripts[0].find(shell::embedded::page_interface_js()), std::string_view::npos);
  EXPECT_TRUE(ctx.page_scripts[1] == shell::embedded::deep_link_js());
  EXPECT_TRUE(ctx.page_scripts[2] == shell::embedded::opener_js());
}

TEST_F(AppContext, DefinesOneMainWindowOnTheLiveOrigin) {
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, qv::LIVE_ORIGIN_SLASH);
  EXPECT_EQ(w.title, "Quorvale");
  EXPECT_EQ(w.width, 1024.0);
  EXPECT_EQ(w.height, 768.0);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.visible && w.focus);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.always_on_top);
  EXPECT_TRUE(w.decorations && w.drag_drop && w.javascript);
  EXPECT_FALSE(w.private_browsing);
  EXPECT_FALSE(w.zoom_hotkeys);
}

TEST_F(AppContext, FacilitySettings) {
  EXPECT_EQ(ctx.facilities["deep-link"],
            nlohmann::json::parse(R"({"desktop":{"schemes":["quorvale"]}})"));
  EXPECT_EQ(ctx.facilities["opener"], nlohmann::json::object());
  EXPECT_EQ(ctx.facilities.size(), 2u);
}

TEST_F(AppContext, DefaultIconIsDecodedRgba) {
  EXPECT_EQ(ctx.default_icon.width, 128);
  EXPECT_EQ(ctx.default_icon.height, 128);
  EXPECT_EQ(ctx.default_icon.rgba.size(), 65536u);
}

TEST_F(AppContext, EmbedsOnlyTheBootstrapPageCompressed) {
  ASSERT_EQ(ctx.assets.entries.size(), 1u);
  const auto& [path, stored] = *ctx.assets.entries.begin();
  EXPECT_EQ(path, "/bootstrap.html");
  const auto page = ctx.assets.get("/bootstrap.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(*page, read_file(QV_BOOTSTRAP_HTML));
  EXPECT_LT(stored.size(), page->size());  // stored Brotli-compressed
  EXPECT_FALSE(ctx.assets.get("/missing.html").has_value());
}

// A release build trusts no certificate beyond the system's store; only a
// build configured with QV_TEST_CA does.
TEST_F(AppContext, ExtraTrustOnlyWhenTheBuildAsksForIt) {
  EXPECT_EQ(ctx.extra_trust.has_value(), static_cast<bool>(QV_EXTRA_TRUST_EXPECTED));
}

TEST(AssetTable, DamagedEntryIsMissingNotTruncated) {
  shell::AssetTable table;
  const std::string_view damaged = qv::embedded::bootstrap_html_br().substr(0, 20);
  table.entries.emplace("/page.html", damaged);
  EXPECT_FALSE(table.get("/page.html").has_value());
}

// What the program's one capability compiles to: every granted operation
// admitted for local pages and the three origin patterns, in that order;
// refused operations absent; no denials; the opener's scope.
TEST_F(AppContext, PermissionTableOfTheCapability) {
  const auto& table = ctx.permissions;
  for (const char* op :
       {"set_current_url", "app.name", "app.version", "app.identifier", "app.bundle_type",
        "app.shell_version", "event.channel", "event.listen", "event.unlisten", "event.emit", "event.emit_to"}) {
    ASSERT_TRUE(table.grants.contains(op)) << op;
    const auto& grants = table.grants.at(op);
    ASSERT_EQ(grants.size(), 4u) << op;
    EXPECT_FALSE(grants[0].remote) << op;
    const std::string patterns[] = {std::string(qv::LIVE_ORIGIN) + "/*",
                                    "https://" + std::string(qv::BASE_HOST) + "/*",
                                    "http://localhost:*"};
    for (int i = 0; i < 3; ++i) {
      const auto want = shell::parse_origin_pattern(patterns[i]);
      ASSERT_TRUE(want && grants[i + 1].remote) << op;
      EXPECT_EQ(std::tie(grants[i + 1].remote->scheme, grants[i + 1].remote->host,
                         grants[i + 1].remote->port),
                std::tie(want->scheme, want->host, want->port))
          << op << " " << patterns[i];
    }
  }
  EXPECT_FALSE(table.grants.contains("http.fetch"));
  EXPECT_TRUE(table.denies.empty());
  EXPECT_EQ(table.opener_scope.allow,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(table.opener_scope.deny.empty());
}

// Production stops at the first value that does not parse, with a reason.
TEST(ContextProduction, FailsOnValuesThatDoNotParse) {
  struct Case {
    const char* name;
    std::function<void(nlohmann::json& config, nlohmann::json& capability)> damage;
  };
  const Case cases[] = {
      {"version", [](auto& c, auto&) { c["package"]["version"] = "1.0"; }},
      {"start address", [](auto& c, auto&) { c["windows"][0]["url"] = "https://exa mple.com/"; }},
      {"origin pattern", [](auto&, auto& cap) { cap["remote"][0] = "https://host/some/path"; }},
      {"unknown capability", [](auto& c, auto&) { c["security"]["capabilities"] = {"other"}; }},
      {"missing field", [](auto& c, auto&) { c.erase("identity"); }},
      {"unknown permission", [](auto&, auto& cap) { cap["permissions"].push_back("window:all"); }},
  };
  for (const auto& c : cases) {
    auto config = nlohmann::json::parse(qv::embedded::config_json());
    auto capability = nlohmann::json::parse(qv::embedded::capability_default_json());
    c.damage(config, capability);
    const auto config_text = config.dump();
    const auto capability_text = capability.dump();
    const auto [w, h] = qv::embedded::icon_rgba_dimensions();
    shell::EmbeddedContext in;
    in.config_json = config_text;
    in.capability_json = {{"default", capability_text}};
    in.commands = {{"set_current_url", "set_current_url"}};
    in.icon_rgba = qv::embedded::icon_rgba();
    in.icon_width = w;
    in.icon_height = h;
    const auto produced = shell::produce_context(in);
    EXPECT_FALSE(produced.has_value()) << c.name;
  }
}

}  // namespace
