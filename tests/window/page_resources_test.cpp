// Resources, images and paths called by real pages through the channel. The
// tests open their own windows on the live origin, so that nothing the
// program does with "main" moves their pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "app_driver.hpp"
#include "constants.hpp"
#include "core/app_core.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A std::string, so the tests can append a page with +. The query strings they add, such as ?one
// and ?two, give pages of one origin different URLs.
const std::string LIVE(qv::LIVE_ORIGIN_SLASH);

// Counts what the window labelled owner holds. The count is read in a task on the main thread and
// comes back through a promise, so this must be called from another thread: on the main thread it
// would wait for a task that cannot start.
std::size_t resources_of(Driver& d, const std::string& owner) {
  auto done = std::make_shared<std::promise<std::size_t>>();
  auto count = done->get_future();
  // Everything is captured by value and the promise is shared, because the task may still run
  // after the wait below has given up and this function has returned.
  d.app.run_on_main([app = d.app, owner, done] {
    done->set_value(shell::detail::core_of(app).resources().count(owner));
  });
  // A main thread that is stuck gives 999, which matches no count these tests expect, so the check
  // fails instead of hanging.
  return count.wait_for(5s) == std::future_status::ready ? count.get() : 999;
}

// One pixel takes 1 x 1 x 4 = 4 bytes, in the order red, green, blue, alpha.
const json RED_PIXEL = {{"width", 1}, {"height", 1}, {"rgba", json::array({255, 0, 0, 255})}};

// An id works in the page that made it and nowhere else; closing, navigating
// and closing the window each release what the page held.
TEST(PageResources, OwnedByTheMakingPageOnly) {
  // Declared outside run_app, so the pages' server is up before the first window opens and stays
  // until the program has ended.
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  // An ASSERT in this lambda leaves the lambda alone, not the test. The check after run_app is
  // about the program's own run.
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.open_window("one", LIVE + "index.html?one"));
    ASSERT_TRUE(d.open_window("two", LIVE + "index.html?two"));
    const auto made = d.invoke("one", "image.from_rgba", RED_PIXEL);
    ASSERT_TRUE(made.contains("value")) << made;
    const auto id = made["value"].get<std::string>();
    EXPECT_EQ(id.size(), 32u);
    // The same pixels again give a second resource with its own id. This one stays open, to be
    // tried again after the navigation.
    const auto kept = d.invoke("one", "image.from_rgba", RED_PIXEL)["value"];
    EXPECT_NE(kept, id);

    // Another window's page, with the id in hand, reaches nothing.
    EXPECT_EQ(d.invoke("two", "image.size", {{"id", id}}), invoke_error("invalid_args"));
    // The refused close must also have no effect, which the next check proves by reading the image
    // from its own page.
    EXPECT_EQ(d.invoke("two", "resources.close", {{"id", id}}), invoke_error("invalid_args"));
    EXPECT_EQ(d.invoke("one", "image.size", {{"id", id}}),
              (json{{"value", {{"width", 1}, {"height", 1}}}}))
        << "still there for its own page";

    // A successful close answers null as its value. From then on the id is as unknown as one never
    // issued, so closing twice is an error.
    EXPECT_EQ(d.invoke("one", "resources.close", {{"id", id}}), (json{{"value", nullptr}}));
    EXPECT_EQ(d.invoke("one", "image.size", {{"id", id}}), invoke_error("invalid_args"))
        << "closed";
    EXPECT_EQ(d.invoke("one", "resources.close", {{"id", id}}), invoke_error("invalid_args"));
    // A missing id, an id that is no string and a string that is no id all get the same error.
    for (const json& bad : {json::object(), json{{"id", 7}}, json{{"id", "../x"}}}) {
      EXPECT_EQ(d.invoke("one", "resources.close", bad), invoke_error("invalid_args")) << bad;
    }
    // Two images made and one closed leaves 1. The refused closes, from either window, changed
    // nothing.
    EXPECT_EQ(resources_of(d, "one"), 1u);

    // The next page in the same view starts with nothing: not even a page of
    // the same origin can pick up the old page's id.
    d.app.window("one")->navigate(LIVE + "index.html?next");
    // Counting before the new page has arrived could still find the old page's image.
    ASSERT_TRUE(d.wait_for_page("one", LIVE + "index.html?next"));
    EXPECT_EQ(resources_of(d, "one"), 0u);
    EXPECT_EQ(d.invoke("one", "image.size", {{"id", kept}}), invoke_error("invalid_args"));

    // Window two has made nothing so far, so it needs a resource of its own for the fall from 1 to
    // 0 to mean anything.
    ASSERT_TRUE(d.invoke("two", "image.from_rgba", RED_PIXEL).contains("value"));
    EXPECT_EQ(resources_of(d, "two"), 1u);
    d.app.window("two")->close();
    // The window is gone once its label finds nothing; the count is read after that.
    ASSERT_TRUE(d.wait_until([&] { return !d.app.window("two"); }, 5s));
    EXPECT_EQ(resources_of(d, "two"), 0u);
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// A scratch folder that the test removes again.
struct Scratch {
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("qv-page-images-" + std::to_string(getpid()));
  Scratch() { fs::create_directories(dir); }
  ~Scratch() { fs::remove_all(dir); }
};

// Images from the three sources, read back; bad input is an argument error.
TEST(PageResources, Images) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  // Outlives run_app, so the files exist for as long as the program could read them.
  Scratch scratch;
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.open_window("one", LIVE + "index.html"));
    // The page draws a 2 x 1 PNG itself: red, then half-transparent blue.
    const auto png = d.eval("one",
                            "const c = document.createElement('canvas'); c.width = 2; c.height = 1;"
                            "const g = c.getContext('2d'); g.fillStyle = '#ff0000';"
                            "g.fillRect(0, 0, 1, 1); g.fillStyle = 'rgba(0, 0, 255, 0.5)';"
                            "g.fillRect(1, 0, 1, 1);"
                            "return c.toDataURL('image/png').split(',')[1];");
    ASSERT_TRUE(png) << png.error().message;
    // toDataURL gives a data URL, and the split at the comma left its base64 part, which is what
    // this call takes.
    const auto made = d.invoke("one", "image.from_bytes", {{"bytes", *png}});
    ASSERT_TRUE(made.contains("value")) << made;
    EXPECT_EQ(d.invoke("one", "image.size", {{"id", made["value"]}}),
              (json{{"value", {{"width", 2}, {"height", 1}}}}));
    // The pixels come back as base64. atob turns each byte into one character, so the array holds
    // numbers from 0 to 255, and 2 x 1 pixels make 8 of them.
    const auto rgba = d.eval(
        "one",
        "const b64 = await window.__QV_SHELL__.invoke('image.rgba', {id: " + made["value"].dump() +
            "}); return Array.from(atob(b64), c => c.charCodeAt(0));");
    ASSERT_TRUE(rgba) << rgba.error().message;
    ASSERT_EQ(rgba->size(), 8u) << *rgba;
    EXPECT_EQ(json(std::vector<json>(rgba->begin(), rgba->begin() + 4)), json({255, 0, 0, 255}));
    EXPECT_EQ((*rgba)[6], 255) << "straight alpha: blue stays full, not premultiplied";
    // Half of 255 is 127.5, which may be rounded either way, so a difference of 1 is allowed.
    EXPECT_NEAR((*rgba)[7].get<int>(), 128, 1);

    // The same bytes as a file, and the same file behind a link.
    const auto file = scratch.dir / "drawn.png";
    {
      const auto bytes =
          d.eval("one", "return Array.from(atob(" + png->dump() + "), c => c.charCodeAt(0));");
      ASSERT_TRUE(bytes);
      // Binary mode writes the bytes unchanged, and the end of this block closes the file, so that
      // it is complete before image.from_path reads it.
      std::ofstream out(file, std::ios::binary);
      for (const auto& b : *bytes) out.put(static_cast<char>(b.get<int>()));
    }
    fs::create_symlink(file, scratch.dir / "link.png");
    const auto from_file = d.invoke("one", "image.from_path", {{"path", file.string()}});
    ASSERT_TRUE(from_file.contains("value")) << from_file;
    // This is the second image kept by the page; the count at the end of the test relies on it.
    EXPECT_EQ(d.invoke("one", "image.size", {{"id", from_file["value"]}})["value"]["width"], 2);

    struct Bad {
      const char* name;
      const char* op;
      json args;
    };
    // Each row is wrong in one way. The link leads to the file that was just accepted, so it is
    // refused for being a link. The short row needs 2 x 1 x 4 = 8 bytes and has 4. The huge one
    // claims 2^30 x 2^30 x 4 = 2^62 bytes, a product that 32-bit arithmetic would wrap to 0. The
    // unknown id has the 32 characters of a real one.
    for (const auto& bad : std::initializer_list<Bad>{
             {"not_an_image", "image.from_bytes", {{"bytes", "aGVsbG8gd29ybGQ="}}},
             {"not_base64", "image.from_bytes", {{"bytes", "%%%"}}},
             {"bytes_of_wrong_type", "image.from_bytes", {{"bytes", 12}}},
             {"byte_out_of_range", "image.from_bytes", {{"bytes", json::array({137, 80, 300})}}},
             {"link", "image.from_path", {{"path", (scratch.dir / "link.png").string()}}},
             {"folder", "image.from_path", {{"path", scratch.dir.string()}}},
             {"relative", "image.from_path", {{"path", "drawn.png"}}},
             {"device", "image.from_path", {{"path", "/dev/zero"}}},
             {"rgba_short",
              "image.from_rgba",
              {{"width", 2}, {"height", 1}, {"rgba", json::array({1, 2, 3, 4})}}},
             {"rgba_huge_claim",
              "image.from_rgba",
              {{"width", 1 << 30}, {"height", 1 << 30}, {"rgba", ""}}},
             {"rgba_fractional_width",
              "image.from_rgba",
              {{"width", 1.5}, {"height", 1}, {"rgba", json::array({1, 2, 3, 4})}}},
             {"size_of_no_id", "image.size", json::object()},
             {"size_of_unknown_id", "image.size", {{"id", std::string(32, 'a')}}},
         }) {
      EXPECT_EQ(d.invoke("one", bad.op, bad.args), invoke_error("invalid_args")) << bad.name;
    }
    // The two are the image from bytes and the one from the file.
    EXPECT_EQ(resources_of(d, "one"), 2u) << "failed calls keep nothing";
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

TEST(PageResources, Paths) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.open_window("one", LIVE + "index.html"));
    // The answer is the whole reply, value or error, so good and bad rows go through one
    // comparison.
    struct Row {
      const char* op;
      json args;
      json answer;
    };
    // The expected folder is built from the environment the test runs in, not from a fixed path.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // Joining goes through a/b/../c.txt to a/c.txt, with the empty part skipped. Normalizing keeps
    // a trailing slash, while dirname ignores it. Resolving /x, y and .. climbs back to /x. A
    // leading dot starts a hidden name, not an extension. Directory names are case-sensitive, and
    // an absolute path under one is refused. The string with a NUL is given its length of 3, or it
    // would be cut to "a".
    for (const auto& row : std::initializer_list<Row>{
             {"path.join", {{"paths", {"a", "", "b/", "../c.txt"}}}, {{"value", "a/c.txt"}}},
             {"path.normalize", {{"path", "/a//b/./../c/"}}, {{"value", "/a/c/"}}},
             {"path.resolve", {{"paths", {"/x", "y", ".."}}}, {{"value", "/x"}}},
             {"path.dirname", {{"path", "/a/b/"}}, {{"value", "/a"}}},
             {"path.basename", {{"path", "/a/b.tar.gz"}, {"ext", ".gz"}}, {{"value", "b.tar"}}},
             {"path.extname", {{"path", "/a/.hidden"}}, {{"value", ""}}},
             {"path.is_absolute", {{"path", "a/b"}}, {{"value", false}}},
             {"path.resolve_directory",
              {{"directory", "app_data"}, {"path", "logs/../db"}},
              {{"value", data_home ? std::string(data_home) + "/com.quorvale.desktop/db" : ""}}},
             {"path.resolve_directory", {{"directory", "Home"}}, invoke_error("invalid_args")},
             {"path.resolve_directory",
              {{"directory", "home"}, {"path", "/etc"}},
              invoke_error("invalid_args")},
             {"path.normalize", {{"path", std::string("a\0b", 3)}}, invoke_error("invalid_args")},
             {"path.join", {{"paths", {"a", 1}}}, invoke_error("invalid_args")},
             {"path.join", {{"paths", "a"}}, invoke_error("invalid_args")},
             {"path.dirname", json::object(), invoke_error("invalid_args")},
         }) {
      EXPECT_EQ(d.invoke("one", row.op, row.args), row.answer) << row.op << " " << row.args;
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace
