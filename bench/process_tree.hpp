#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

// What a process and all its descendants hold, read from /proc.
struct TreeUsage {
  long pss_kb = 0;  // sum of each process's Pss from smaps_rollup
  // Private_Dirty: pages written by this process and mapped by no other (the
  // heap, mostly). Clean pages count as private too whenever no other process
  // maps the same library, so they come and go with unrelated programs.
  long private_kb = 0;
  int fds = 0;  // open file descriptors, summed over the processes
  int processes = 0;
  std::string breakdown;  // "name pid: MB" for each process
};

// One process's Pss, from smaps_rollup; 0 once it has gone.
long pss_kb(pid_t pid);

// `root` and its descendants, leaving out the subtrees of `excluded`, parents
// before their children.
std::vector<pid_t> tree_pids(pid_t root, const std::set<pid_t>& excluded = {});

// `root` and its descendants, leaving out the subtrees of `excluded`.
TreeUsage tree_usage(pid_t root, const std::set<pid_t>& excluded = {});
