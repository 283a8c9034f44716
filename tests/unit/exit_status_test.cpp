// How the program ends when its context cannot be produced: status 101 and
// one line, whatever the kind of failure, before any display is opened.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shell/builder.hpp"

namespace {

struct FailedProduction {
  const char* name;
  shell::ProduceContext produce;
  const char* line;  // a regular expression for standard error
};

void PrintTo(const FailedProduction& row, std::ostream* out) { *out << row.name; }

class FailedContextProduction : public ::testing::TestWithParam<FailedProduction> {};

TEST_P(FailedContextProduction, EndsWithStatus101AndOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto& row = GetParam();
  EXPECT_EXIT(shell::run_and_exit(shell::Builder{}, row.produce), ::testing::ExitedWithCode(101),
              row.line);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedContextProduction,
    ::testing::Values(FailedProduction{"ErrorValue",
                                       []() -> shell::Result<shell::Context> {
                                         return shell::fail("invalid semantic version");
                                       },
                                       "^the generated application context failed during creation: "
                                       "invalid semantic version\n$"},
                      // Not a JSON error: before, it left the production thread and aborted (134).
                      FailedProduction{"StandardException",
                                       []() -> shell::Result<shell::Context> {
                                         throw std::out_of_range("asset table index");
                                       },
                                       "^the generated application context failed during creation: "
                                       "asset table index\n$"},
                      FailedProduction{"OtherException",
                                       []() -> shell::Result<shell::Context> { throw 7; },
                                       "^the generated application context failed during creation: "
                                       "an unknown exception\n$"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
