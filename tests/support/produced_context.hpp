#pragma once

#include <gtest/gtest.h>

#include "app_context.hpp"
#include "shell/context.hpp"

// The program's context, produced from what this executable embeds.
class ProducedContext : public ::testing::Test {
 protected:
  void SetUp() override {
    auto produced = qv::produce_app_context();
    ASSERT_TRUE(produced.has_value()) << produced.error().message;
    ctx = std::move(*produced);
  }
  shell::Context ctx;
};
