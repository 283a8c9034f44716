#pragma once

// The fake backend. Without a scene it has no toolkit: start-up fails, there
// are no windows, and what code posts waits for run_posted_tasks() (the
// fuzzers and most unit tests). With a Scene it is a whole backend without a
// toolkit: windows and views that record what is done to them, a loop on a
// clock of its own, an HTTP client and pages the test answers for, and a
// single-instance endpoint the test hands launches to. Everything runs on the
// test's thread.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"
#include "shell/error.hpp"
#include "shell/window.hpp"

namespace shell::detail::backend {
class Delegate;
}

namespace fuzz {

// Runs what the code under test posted to the main thread, in order.
void run_posted_tasks();

}  // namespace fuzz

namespace fake {

struct FakeWindow {
  std::string label;
  std::string title;
  std::string url;  // what the view shows
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool inspector_open = false;
  double zoom = 1.0;
  bool find_bar_shown = false;
};

class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The test's answers. `http`: a probe's status, or nothing (no answer);
  // `load`: how a load ends; `page`: what a script evaluated in a view gives.
  std::function<std::optional<int>(const std::string& url)> http = [](const std::string&) {
    return std::nullopt;
  };
  std::function<shell::LoadOutcome(const FakeWindow&, const std::string& url)> load =
      [](const FakeWindow&, const std::string&) { return shell::LoadOutcome::finished; };
  std::function<shell::Result<nlohmann::json>(FakeWindow&, const std::string& script)> page =
      [](FakeWindow&, const std::string&) -> shell::Result<nlohmann::json> {
    return nlohmann::json();
  };
  // The loop ends by itself once the clock reaches this (the program may quit before).
  std::chrono::milliseconds horizon{60'000};
  // Runs `action` on the main thread when the clock reaches `when`.
  void at(std::chrono::milliseconds when, std::function<void()> action);

  // What happened, in order: "create <label> <url>", "load <label> <url>",
  // "show <label>", "focus <label>", "close <label>", ...
  std::vector<std::string> log;
  std::vector<FakeWindow> windows;  // open, in creation order
  std::vector<FakeWindow> at_end;   // those open when the loop ended, as they were
  FakeWindow* window(std::string_view label);
  std::chrono::milliseconds now{0};

  // The delegate the core gave at start (null before and after the run).
  shell::detail::backend::Delegate* delegate = nullptr;
  // Hands a later launch to the running copy, as the endpoint would: false
  // when nobody listens.
  bool hand_over(const std::string& bytes);
  std::function<bool(std::string)> listener;  // set while the copy listens; true: taken
};

}  // namespace fake
