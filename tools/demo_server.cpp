// The demo's stand-in for the live web application: serves one folder of
// pages over HTTPS on loopback addresses only, until SIGTERM or SIGINT.
//
//   qv-demo-server --pages DIR --cert PEM --key PEM --listen 127.0.0.1:PORT [--listen ...]
//
// It prints one line once every address listens, and exits with status 1 when
// one cannot (a port taken, an address that is not loopback).
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

template <typename T>
struct Unref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref<T>>;

struct Options {
  std::string pages, cert, key;
  std::vector<std::string> listen;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--pages")
      o.pages = value;
    else if (name == "--cert")
      o.cert = value;
    else if (name == "--key")
      o.key = value;
    else if (name == "--listen")
      o.listen.emplace_back(value);
    else
      return std::nullopt;
  }
  if (argc % 2 == 0 || o.pages.empty() || o.cert.empty() || o.key.empty() || o.listen.empty())
    return std::nullopt;
  return o;
}

const char* content_type(std::string_view path) {
  struct Row {
    std::string_view suffix;
    const char* type;
  };
  static constexpr Row rows[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
  };
  for (const auto& row : rows)
    if (path.ends_with(row.suffix)) return row.type;
  return "application/octet-stream";
}

// The file under `root` that a request path names, or nothing. Segments that
// climb out ("..") or hide (".name") are refused before the path is joined,
// and the resolved file must still lie under the resolved root, so a symbolic
// link cannot lead outside either.
std::optional<std::string> file_for(const std::string& root, std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string relative(path.substr(1));
  if (relative.empty() || relative.back() == '/') relative += "index.html";
  std::string_view rest = relative;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto segment = rest.substr(0, slash);
    if (segment.empty() || segment.front() == '.' || segment.find('\\') != segment.npos ||
        segment.find('\0') != segment.npos)
      return std::nullopt;
    rest = slash == rest.npos ? std::string_view() : rest.substr(slash + 1);
  }
  char* real_root = realpath(root.c_str(), nullptr);
  char* real_file = realpath((root + "/" + relative).c_str(), nullptr);
  std::optional<std::string> out;
  if (real_root && real_file &&
      std::string_view(real_file).starts_with(std::string(real_root) + "/"))
    out = real_file;
  std::free(real_root);
  std::free(real_file);
  return out;
}

void serve(SoupServer*, SoupServerMessage* msg, const char* raw_path, GHashTable*, gpointer data) {
  const auto& root = *static_cast<const std::string*>(data);
  // The path arrives percent-encoded; an encoded "/" or NUL leaves it null.
  std::unique_ptr<char, decltype(&g_free)> path(g_uri_unescape_string(raw_path, "/"), g_free);
  auto* headers = soup_server_message_get_response_headers(msg);
  // Every answer is fresh, so a stopped stand-in shows as offline at once.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  const std::string_view method = soup_server_message_get_method(msg);
  if (method != "GET" && method != "HEAD") {
    soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  const auto file = path ? file_for(root, path.get()) : std::nullopt;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!file || !g_file_get_contents(file->c_str(), &contents, &length, nullptr)) {
    static constexpr std::string_view not_found = "Not found\n";
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, not_found.data(),
                                     not_found.size());
    return;
  }
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(msg, content_type(*file), SOUP_MEMORY_TAKE, contents, length);
}

// "127.0.0.1:47843" or "[::1]:47843", loopback only.
Owned<GSocketAddress> loopback_address(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == text.npos) return nullptr;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  char* end = nullptr;
  const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || port <= 0 || port > 65535) return nullptr;
  Owned<GInetAddress> address(g_inet_address_new_from_string(host.c_str()));
  if (!address || !g_inet_address_get_is_loopback(address.get())) return nullptr;
  return Owned<GSocketAddress>(
      g_inet_socket_address_new(address.get(), static_cast<guint16>(port)));
}

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(
        stderr, "usage: %s --pages DIR --cert PEM --key PEM --listen ADDRESS:PORT [--listen ...]\n",
        argv[0]);
    return 2;
  }
  GError* error = nullptr;
  Owned<GTlsCertificate> cert(
      g_tls_certificate_new_from_files(options->cert.c_str(), options->key.c_str(), &error));
  if (!cert) {
    std::fprintf(stderr, "certificate: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  Owned<SoupServer> server(
      static_cast<SoupServer*>(soup_server_new("tls-certificate", cert.get(), nullptr)));
  soup_server_add_handler(server.get(), nullptr, serve, const_cast<std::string*>(&options->pages),
                          nullptr);
  for (const auto& text : options->listen) {
    auto address = loopback_address(text);
    if (!address) {
      std::fprintf(stderr, "not a loopback address and port: %s\n", text.c_str());
      return 1;
    }
    if (!soup_server_listen(server.get(), address.get(), SOUP_SERVER_LISTEN_HTTPS, &error)) {
      std::fprintf(stderr, "cannot listen on %s: %s\n", text.c_str(), error->message);
      g_error_free(error);
      return 1;
    }
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, quit_loop, loop);
  g_unix_signal_add(SIGINT, quit_loop, loop);
  for (const auto& text : options->listen)
    std::printf("Serving %s at https://%s/\n", options->pages.c_str(), text.c_str());
  std::fflush(stdout);
  g_main_loop_run(loop);
  soup_server_disconnect(server.get());
  g_main_loop_unref(loop);
  return 0;
}
