// Domain to ASCII: UTS #46 ToASCII through ICU, then the URL Standard's own checks.
#include <unicode/uidna.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "shell/url.hpp"
#include "url_internal.hpp"

namespace shell::url_detail {
namespace {

// ICU has no switches for CheckHyphens or VerifyDnsLength; it always reports those
// errors and the caller drops the ones its options turn off.
constexpr std::uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr std::uint32_t kDnsLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

const UIDNA* open_uts46(bool std3) {
  std::uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                          UIDNA_NONTRANSITIONAL_TO_UNICODE;
  if (std3) options |= UIDNA_USE_STD3_RULES;
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(options, &status);
  return U_SUCCESS(status) ? idna : nullptr;
}

// Opened once, never closed: a UIDNA is immutable and safe to share across threads,
// and keeping it for the life of the process avoids teardown races at exit.
const UIDNA* uts46(bool strict) {
  static const UIDNA* const lenient = open_uts46(false);
  static const UIDNA* const strict_std3 = open_uts46(true);
  return strict ? strict_std3 : lenient;
}

bool is_ascii(std::string_view s) {
  for (char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

// Runs one of ICU's UTF-8 name conversions, growing out until it fits.
template <typename Fn>
bool run_icu(Fn convert, std::string_view in, std::string& out, std::uint32_t& errors) {
  if (in.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4))
    return false;
  out.resize(in.size() * 4 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length = convert(in.data(), static_cast<std::int32_t>(in.size()), out.data(),
                                        static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || length < 0) return false;
    out.resize(static_cast<std::size_t>(length));
    errors = info.errors;
    return true;
  }
  return false;
}

}  // namespace

bool domain_to_ascii(std::string_view domain, bool be_strict, std::string& out) {
  out.clear();
  if (!be_strict && is_ascii(domain)) {
    // For web compatibility an ASCII domain is only lower-cased; ToASCII failures
    // (bad Punycode in "xn--" labels, say) are mere validation errors here.
    out.resize(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) out[i] = ascii_lower(domain[i]);
  } else {
    // Ill-formed UTF-8 decodes to U+FFFD, which UTS #46 disallows.
    if (valid_utf8_prefix(domain) != domain.size()) return false;
    const UIDNA* idna = uts46(be_strict);
    if (idna == nullptr) return false;
    std::uint32_t errors = 0;
    const auto to_ascii = [idna](const char* s, std::int32_t n, char* d, std::int32_t cap,
                                 UIDNAInfo* info, UErrorCode* status) {
      return uidna_nameToASCII_UTF8(idna, s, n, d, cap, info, status);
    };
    if (!run_icu(to_ascii, domain, out, errors)) return false;
    if (!be_strict) errors &= ~(kHyphenErrors | kDnsLengthErrors);
    if (errors != 0) return false;
  }
  if (out.empty()) return false;
  for (char ch : out) {
    if (kForbiddenDomain[static_cast<unsigned char>(ch)]) return false;
  }
  return true;
}

}  // namespace shell::url_detail

namespace shell {

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string out;
  if (!url_detail::domain_to_ascii(domain, be_strict, out))
    return std::unexpected(UrlError::invalid);
  return out;
}

}  // namespace shell
