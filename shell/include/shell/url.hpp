// WHATWG URL parsing for the whole program.
//
// A Url is immutable: one serialised href plus offsets of its components, so the
// getters are views into href() and never allocate. All functions are thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace shell {

enum class UrlError { invalid };  // callers only need to know that parsing failed

class Url {
 public:
  std::string_view href() const { return href_; }
  // Serialised origin: "scheme://host[:port]", or "null" for an opaque origin.
  std::string origin() const;
  std::string_view protocol() const { return slice(0, scheme_end_ + 1); }  // "https:"
  std::string_view username() const;
  std::string_view password() const;
  std::string_view host() const;      // hostname plus ":port" when there is a port
  std::string_view hostname() const;  // IPv6 in brackets, as the URL API gives it
  std::string_view port() const;      // "" for none or the scheme's default port
  std::string_view pathname() const { return slice(path_begin_, query_begin_); }
  std::string_view search() const;  // "?q" or "" (also "" for an empty query)
  std::string_view hash() const;    // "#f" or "" (also "" for an empty fragment)
  std::string_view scheme() const { return slice(0, scheme_end_); }  // protocol without ':'
  bool is_special() const { return special_; }

  // Distinctions the URL API getters flatten out.
  bool has_host() const { return has_host_; }  // false: no "//" authority at all
  bool has_opaque_path() const { return opaque_path_; }
  bool has_query() const { return query_begin_ < fragment_begin_; }
  bool has_fragment() const { return fragment_begin_ < href_.size(); }
  // Port as a number, -1 when absent (or the default port, which is never stored).
  int port_number() const;
  // href without the fragment; used to compare URLs ignoring "#...".
  std::string_view href_without_fragment() const { return slice(0, fragment_begin_); }

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlWriter;

  Url() = default;  // only parse_url makes URLs

  // Bounds-checked so that even a moved-from Url yields empty views, never a throw.
  std::string_view slice(std::uint32_t b, std::uint32_t e) const {
    if (b > e || e > href_.size()) return {};
    return std::string_view(href_.data() + b, e - b);
  }

  std::string href_;
  // Offsets into href_. Absent parts have empty ranges; see the getters.
  std::uint32_t scheme_end_ = 0;    // the ':' after the scheme
  std::uint32_t username_end_ = 0;  // ':' before a password, '@', or host_begin_
  std::uint32_t host_begin_ = 0;    // after '@' if any
  std::uint32_t host_end_ = 0;      // ':' before a port, or path_begin_
  std::uint32_t path_begin_ = 0;
  std::uint32_t query_begin_ = 0;     // the '?', or fragment_begin_ if no query
  std::uint32_t fragment_begin_ = 0;  // the '#', or href_.size() if no fragment
  bool special_ = false;
  bool has_host_ = false;
  bool opaque_path_ = false;
};

// Parses input (UTF-8; ill-formed sequences count as U+FFFD) against an optional base.
std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);
// The base is parsed first; a base that fails makes the whole parse fail.
std::expected<Url, UrlError> parse_url(std::string_view input, std::string_view base);

// The URL Standard's "domain to ASCII" (UTS #46 ToASCII, non-transitional).
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain,
                                                     bool be_strict = false);

}  // namespace shell
