#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A front for the live origin on 127.0.0.1:`port` that passes connections
// through to a backend (the HTTPS stand-in) while up, and otherwise fails
// them one way or another. Changing the mode drops every open connection, as
// a restarted or failing server would.
class FaultOrigin {
 public:
  enum class Mode {
    up,                   // bytes pass both ways to the backend
    down,                 // not listening: connections are refused
    reset,                // accepted, then reset at once
    bad_certificate,      // TLS with a certificate nobody trusts
    stall_after_headers,  // TLS, a 200 head promising a body that never comes
  };

  struct Certificate {
    std::string cert_file, key_file;
  };

  FaultOrigin(int port, int backend_port, Certificate good, Certificate bad);
  ~FaultOrigin();
  FaultOrigin(const FaultOrigin&) = delete;
  FaultOrigin& operator=(const FaultOrigin&) = delete;

  void set_mode(Mode mode);
  int accepted() const { return accepted_; }
  bool listening_failed() const { return bind_failed_; }

 private:
  void accept_loop();
  void serve(int client, Mode mode, unsigned generation);
  bool current(unsigned generation) const { return !stop_ && generation_ == generation; }

  int port_, backend_port_;
  Certificate good_, bad_;
  std::atomic<Mode> mode_{Mode::up};
  std::atomic<unsigned> generation_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> bind_failed_{false};
  std::atomic<int> accepted_{0};
  std::mutex lock_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};
