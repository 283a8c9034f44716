#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

using namespace std::chrono_literals;

// Polls `done` every `every` until it holds or `timeout` passes. A wait that
// fails says what it last saw: `seen` (when given), then each observer's
// account (the stand-in's requests, say), so that its log alone tells why.
testing::AssertionResult wait_for(const std::function<bool()>& done,
                                  std::chrono::milliseconds timeout,
                                  const std::function<std::string()>& seen = {},
                                  std::chrono::milliseconds every = 50ms);
