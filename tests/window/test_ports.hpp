#pragma once

#include <string>

// The test build's live origin is https://127.0.0.1:47843 (QV_LIVE_HOST);
// another port on the same host is a foreign origin with a trusted certificate.
inline constexpr int LIVE_PORT = 47843;
inline constexpr int FOREIGN_PORT = 47845;
inline const std::string FOREIGN_ORIGIN = "https://127.0.0.1:" + std::to_string(FOREIGN_PORT);

// A sign-in host the live page may redirect to.
inline constexpr int SIGN_IN_PORT = 47847;
inline const std::string SIGN_IN_ORIGIN = "https://127.0.0.1:" + std::to_string(SIGN_IN_PORT);

// The test build's base origin is https://127.0.0.2 (QV_BASE_HOST, default port).
inline constexpr int BASE_PORT = 443;
// Plain http: a local development server, and a plain-http page on the live host's address.
inline constexpr int LOCALHOST_PORT = 47848;
inline constexpr int PLAIN_PORT = 47849;
