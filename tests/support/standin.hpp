#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A real HTTPS server on 127.0.0.1 standing in for the live web application.
// It serves tests/fixtures/pages ("/" is index.html) on its own thread and
// main context, so it answers whatever the code under test is doing.
class StandIn {
 public:
  struct Reply {
    int status = 0;     // 0: serve the page; otherwise answer every request with this status
    int delay_ms = 0;   // wait this long before answering
  };

  // Listens with TLS on `tls_ports` and in plain HTTP on `plain_ports`.
  explicit StandIn(std::vector<int> tls_ports, std::vector<int> plain_ports = {});
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  bool listening() const { return listening_; }
  void set_reply(Reply reply);
  int request_count() const { return requests_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  std::atomic<bool> listening_{false};
  std::atomic<int> requests_{0};
};
