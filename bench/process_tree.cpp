/*
 * Reads /proc to find a process's descendants and add up what they hold. tree_pids maps parents to
 * children in one pass over /proc and walks that map from the root; tree_usage then reads the
 * memory, name and open descriptors of each process in the list. Processes keep running meanwhile,
 * so one that ends part-way adds zeros where its files cannot be read, yet still counts as a
 * process.
 */
#include "process_tree.hpp"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The parent of `pid` from /proc/<pid>/stat; the command name may hold spaces
// and parentheses, so the fields are read after the last ')'.
pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  char state = 0;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}

struct Rollup {
  long pss_kb = 0, private_kb = 0;
};

Rollup rollup(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Rollup out;
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "Pss:" && in >> value) out.pss_kb = value;
    if (key == "Private_Dirty:" && in >> value) out.private_kb = value;
    // Drops the rest of the line, so that the next key read is a line's first word and not the
    // "kB" unit.
    in.ignore(4096, '\n');
  }
  return out;
}

int fd_count(pid_t pid) {
  int n = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error))
    ++n;
  return n;
}

}  // namespace

long pss_kb(pid_t pid) { return rollup(pid).pss_kb; }

std::vector<pid_t> tree_pids(pid_t root, const std::set<pid_t>& excluded) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (*end != '\0' || pid <= 0) continue;
      // A process that ended since readdir has parent -1 and so hangs under no real pid.
      children.emplace(parent_of(static_cast<pid_t>(pid)), static_cast<pid_t>(pid));
    }
    closedir(proc);
  }
  std::vector<pid_t> tree;
  if (excluded.contains(root)) return tree;
  tree.push_back(root);
  // The list grows while it is walked: children are appended behind their parent, which reaches
  // every generation without recursion. An excluded pid is not appended, so its own children are
  // not looked up either.
  for (size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it)
      if (!excluded.contains(it->second)) tree.push_back(it->second);
  }
  return tree;
}

TreeUsage tree_usage(pid_t root, const std::set<pid_t>& excluded) {
  TreeUsage usage;
  for (const pid_t pid : tree_pids(root, excluded)) {
    const auto memory = rollup(pid);
    usage.pss_kb += memory.pss_kb;
    usage.private_kb += memory.private_kb;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    char part[160];
    std::snprintf(part, sizeof part, "%s%s %d: %.1f/%.1f", usage.breakdown.empty() ? "" : ", ",
                  name.c_str(), static_cast<int>(pid), memory.pss_kb / 1024.0,
                  memory.private_kb / 1024.0);
    usage.breakdown += part;
    usage.fds += fd_count(pid);
    ++usage.processes;
  }
  return usage;
}
