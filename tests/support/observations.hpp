#pragma once

#include <functional>
#include <string>

// What a wait that timed out prints besides its own condition: every live
// observer's account of what it last saw (the stand-in's requests, say), so
// that a failure on a machine nobody can log into reads from its log alone.
class Observer {
 public:
  Observer(std::string name, std::function<std::string()> describe);
  ~Observer();
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

 private:
  unsigned long id_;
};

// One line or more per live observer, each "<name>: <account>".
std::string describe_observers();
