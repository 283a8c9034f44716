/*
 * Checks two rules for a page's life: how long to wait before reloading it after a crash, and how
 * much memory it may use. Each rule is a function of its arguments with its own table, so no page
 * has to crash.
 */
#include "page_recovery.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "policy/page_memory.hpp"
#include "row_name.hpp"

namespace {

using namespace std::chrono_literals;

struct CrashRow {
  const char* name;
  unsigned earlier;  // automatic reloads within the last 20 s
  std::optional<std::chrono::milliseconds> wait;
};
void PrintTo(const CrashRow& row, std::ostream* os) { *os << row.name; }

const CrashRow crash_rows[] = {
    {"A first crash reloads at once", 0, 0ms}, {"A second waits", 1, 2000ms},
    {"A third waits longer", 2, 5000ms},       {"A fourth is not reloaded", 3, std::nullopt},
    {"Nor any after it", 7, std::nullopt},
};

class ReloadAfterCrash : public ::testing::TestWithParam<CrashRow> {};

TEST_P(ReloadAfterCrash, BacksOffThenGivesUp) {
  const auto& row = GetParam();
  // Fills the queue with copies of the present moment, so all of them count as recent reloads and
  // only their number matters.
  const std::deque<qv::Clock::time_point> earlier(row.earlier, qv::Clock::now());
  EXPECT_EQ(qv::reload_after_crash(earlier), row.wait);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReloadAfterCrash, ::testing::ValuesIn(crash_rows), test::RowName{});

// The ull suffix makes the product 64 bits wide; 64 GiB would not fit in 32.
constexpr std::uint64_t GIB = 1024ull * 1024 * 1024;

struct MemoryRow {
  const char* name;
  unsigned configured;
  std::uint64_t physical;
  unsigned ceiling_mib;
};
void PrintTo(const MemoryRow& row, std::ostream* os) { *os << row.name; }

// Without a configured value the ceiling is a quarter of physical memory, held between 1024 and
// 4096 MiB: 8 GiB gives 2048, 2 GiB gives 512 and is raised to 1024, 64 GiB gives 16384 and is cut
// to 4096. A configured 400 stands although it is below the floor.
const MemoryRow memory_rows[] = {
    {"A configured ceiling wins", 400, 16 * GIB, 400},
    {"A quarter of an 8 GiB laptop", 0, 8 * GIB, 2048},
    {"Never under 1 GiB", 0, 2 * GIB, 1024},
    {"Never over 4 GiB", 0, 64 * GIB, 4096},
    {"Unknown memory gives the floor", 0, 0, 1024},
};

class PageMemoryCeiling : public ::testing::TestWithParam<MemoryRow> {};

TEST_P(PageMemoryCeiling, FollowsTheMachine) {
  const auto& row = GetParam();
  EXPECT_EQ(shell::detail::page_memory_limit_mib(row.configured, row.physical), row.ceiling_mib);
}

INSTANTIATE_TEST_SUITE_P(Rows, PageMemoryCeiling, ::testing::ValuesIn(memory_rows),
                         test::RowName{});

}  // namespace
