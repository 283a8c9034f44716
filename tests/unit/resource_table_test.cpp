#include "resources/resource_table.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using shell::detail::Resource;
using shell::detail::ResourceTable;

// Counts its own releases, so a test sees exactly when the table lets go.
struct Probe : Resource {
  explicit Probe(int* released, std::size_t size = 0) : released(released), size(size) {}
  ~Probe() override { ++*released; }
  std::size_t bytes() const override { return size; }
  int* released;
  std::size_t size;
};
struct Other : Resource {};

TEST(ResourceTable, IdsAreRandomHexAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto id = shell::detail::random_resource_id();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

// An id works only for the page that made it, only for its own kind, and only
// until it is closed or the page goes.
TEST(ResourceTable, OwnerBoundLookupCloseAndDrop) {
  int released = 0;
  ResourceTable table;
  const auto a = table.add("main", std::make_shared<Probe>(&released));
  const auto b = table.add("main", std::make_shared<Probe>(&released));
  const auto c = table.add("view-1", std::make_shared<Probe>(&released));
  ASSERT_TRUE(a && b && c);

  EXPECT_TRUE(table.find<Probe>("main", *a));
  EXPECT_FALSE(table.find<Other>("main", *a)) << "another kind";
  EXPECT_FALSE(table.find<Probe>("view-1", *a)) << "another page";
  EXPECT_FALSE(table.find<Probe>("main", *c)) << "another page";
  EXPECT_FALSE(table.close("view-1", *a)) << "closing another page's resource";
  EXPECT_EQ(released, 0);

  EXPECT_TRUE(table.close("main", *a));
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(table.find<Probe>("main", *a)) << "stale";
  EXPECT_FALSE(table.close("main", *a)) << "closed twice";

  EXPECT_EQ(table.drop_owner("main"), 1u);
  EXPECT_EQ(released, 2);
  EXPECT_FALSE(table.find<Probe>("main", *b));
  EXPECT_TRUE(table.find<Probe>("view-1", *c)) << "another page's resources stay";
  // A label that is a prefix of another owns nothing of it.
  EXPECT_EQ(table.drop_owner("view-"), 0u);
  EXPECT_EQ(table.count("view-1"), 1u);
}

// A page cannot hold more than its limits, in count or in memory; what it
// closes it may use again, and another page's budget is its own.
TEST(ResourceTable, PerPageLimits) {
  int released = 0;
  ResourceTable table(ResourceTable::Limits{3, 100});
  ASSERT_TRUE(table.add("main", std::make_shared<Probe>(&released, 60)));
  EXPECT_FALSE(table.add("main", std::make_shared<Probe>(&released, 41))) << "over the bytes";
  EXPECT_FALSE(table.add("main", std::make_shared<Probe>(&released, SIZE_MAX))) << "overflow";
  const auto fits = table.add("main", std::make_shared<Probe>(&released, 40));
  ASSERT_TRUE(fits);
  ASSERT_TRUE(table.add("main", std::make_shared<Probe>(&released)));
  EXPECT_FALSE(table.add("main", std::make_shared<Probe>(&released))) << "over the count";
  EXPECT_TRUE(table.add("second", std::make_shared<Probe>(&released, 100)));
  EXPECT_TRUE(table.close("main", *fits));
  EXPECT_TRUE(table.add("main", std::make_shared<Probe>(&released, 40)));
  EXPECT_EQ(table.bytes("main"), 100u);
}

}  // namespace
