// libFuzzer target for the URL parser: arbitrary bytes, with and without a base.
// Besides the sanitizers' checks it aborts when a parsed URL's href does not parse
// back to itself, or when the getters disagree with the href.
//
// Input layout: byte 0 picks the mode (m % 3):
//   0: the rest is the input, no base
//   1: the rest is the input, base kBases[(m / 3) % size]
//   2: next byte is a length L; the following L bytes are the base, the rest the input
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/url.hpp"

namespace {

constexpr std::string_view kBases[] = {
    "https://user:pass@example.com:8080/a/b/c?q=1#f",
    "http://[::1]/x/",
    "file:///C:/dir/file.txt",
    "file://host/share/x",
    "sc://h/p/q?r",
    "sc:/p",
    "mailto:someone@example.com",
    "quorvale://open?x=1",
    "qv-asset://localhost/bootstrap.html",
    "http://1.2.3.4:81",
};

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  first:  [%.*s]\n  second: [%.*s]\n", what, static_cast<int>(a.size()),
               a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

void check(const shell::Url& url) {
  const std::string_view href = url.href();
  const auto again = shell::parse_url(href);
  if (!again) fail("href does not parse again", href, "<failure>");
  if (again->href() != href) fail("href is not a fixed point", href, again->href());

  // The getters are slices of href; check they sit where they should.
  if (href.substr(0, url.protocol().size()) != url.protocol() || url.protocol().back() != ':') {
    fail("protocol is not a prefix of href", href, url.protocol());
  }
  if (!href.ends_with(url.hash())) fail("hash is not a suffix of href", href, url.hash());
  const std::string_view host = url.host();
  if (!host.starts_with(url.hostname()))
    fail("hostname is not a prefix of host", host, url.hostname());
  if (!url.port().empty() && !host.ends_with(std::string(":") + std::string(url.port()))) {
    fail("port is not at the end of host", host, url.port());
  }
  if (url.is_special() && url.pathname().empty()) fail("special URL with empty path", href, "");
  (void)url.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const unsigned mode = data[0];
  std::string_view rest = all.substr(1);

  // Domains go straight to IDNA too, in both modes.
  (void)shell::domain_to_ascii(rest, false);
  (void)shell::domain_to_ascii(rest, true);

  switch (mode % 3) {
    case 0: {
      const auto url = shell::parse_url(rest);
      if (url) check(*url);
      break;
    }
    case 1: {
      const auto base = shell::parse_url(kBases[(mode / 3) % std::size(kBases)]);
      if (!base) std::abort();  // the fixed bases are valid
      const auto url = shell::parse_url(rest, &*base);
      if (url) check(*url);
      break;
    }
    default: {
      if (rest.empty()) return 0;
      const std::size_t length =
          std::min<std::size_t>(static_cast<unsigned char>(rest[0]), rest.size() - 1);
      const std::string_view base_text = rest.substr(1, length);
      const std::string_view input = rest.substr(1 + length);
      const auto base = shell::parse_url(base_text);
      if (base) check(*base);
      const auto url = shell::parse_url(input, base_text);
      if (url) {
        check(*url);
        if (!base) fail("parsed against a base that failed", base_text, input);
      }
      break;
    }
  }
  return 0;
}
