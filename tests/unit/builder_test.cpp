#include "shell/builder.hpp"

#include <gtest/gtest.h>

namespace {

struct Counter {
  int value = 0;
};

// A second state of the same type is a fatal error of the run call, reported
// before anything starts (no display is needed to see it).
TEST(Builder, SecondStateOfATypeIsFatal) {
  shell::Builder builder;
  builder.manage<Counter>().manage<int>(1);
  EXPECT_FALSE(builder.error().has_value());
  builder.manage<Counter>(Counter{2});
  ASSERT_TRUE(builder.error().has_value());
  const auto ran = shell::run(std::move(builder), shell::Context{});
  ASSERT_FALSE(ran.has_value());
  EXPECT_NE(ran.error().message.find("already managed"), std::string::npos);
}

}  // namespace
