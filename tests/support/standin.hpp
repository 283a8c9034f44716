#pragma once

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "observations.hpp"

// A real HTTPS server on loopback addresses standing in for the live web application.
// It serves tests/fixtures/pages ("/" is index.html) on its own thread and
// main context, so it answers whatever the code under test is doing.
class StandIn {
 public:
  struct Reply {
    int status = 0;        // 0: serve the page; otherwise answer with this status
    int delay_ms = 0;      // wait this long before sending the head
    std::string location;  // a Location header, when not empty
    bool endless = false;  // a body that never ends (status 200 when none given)
    // A 200 whose head promises twice this many bytes: this many are sent,
    // then the connection is dropped `hold_ms` later (a download cut off).
    int cut_after = 0;
    int hold_ms = 0;
  };

  struct Request {
    std::chrono::steady_clock::time_point at;
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // as received, in order

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
  };

  struct Endpoint {
    Endpoint(std::string address, int port, bool tls)
        : address(std::move(address)), port(port), tls(tls) {}
    std::string address;  // an IPv4 or IPv6 literal
    int port;
    bool tls;
  };

  // Listens with TLS on `tls_ports` and in plain HTTP on `plain_ports`, on 127.0.0.1.
  explicit StandIn(std::vector<int> tls_ports, std::vector<int> plain_ports = {});
  // Listens on each endpoint; listening() tells whether all of them could be bound.
  explicit StandIn(std::initializer_list<Endpoint> endpoints);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  bool listening() const { return listening_; }
  // The reply for every path without one of its own.
  void set_reply(Reply reply);
  // The reply for requests of exactly `path` (query included, if any).
  void route(std::string path, Reply reply);
  // The reply for document loads of exactly `path` (requests that accept
  // text/html first, as a web view's page load does), ahead of route().
  void route_documents(std::string path, Reply reply);
  // Serves `html` for requests of exactly `path`, in place of the fixture pages.
  void serve(std::string path, std::string html);
  // Adds a response header to every answer for exactly `path`.
  void add_header(std::string path, std::string name, std::string value);
  int request_count() const { return requests_; }
  std::vector<Request> requests() const;

 private:
  void start(std::vector<Endpoint> endpoints);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  std::atomic<bool> listening_{false};
  std::atomic<int> requests_{0};
  std::unique_ptr<Observer> observer_;  // last: it reads impl_
};
