// Our web context: the asset origin, the page channel and the data session.
#include <libsoup/soup.h>

#include <string>
#include <utility>

#include "assets/asset_route.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/downloads_gtk.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/navigation_gtk.hpp"
#include "platform/gtk/notifications_gtk.hpp"
#include "platform/gtk/page_channel_gtk.hpp"
#include "platform/gtk/power_answers_file_gtk.hpp"
#include "platform/gtk/spelling_gtk.hpp"
#include "platform/gtk/web_process_watch.hpp"
#include "shell/context.hpp"

namespace shell::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* content_type, std::string body,
            SoupMessageHeaders* headers = nullptr) {
  auto* bytes = new std::string(std::move(body));
  const glib::BytesPtr data(g_bytes_new_with_free_func(
      bytes->data(), bytes->size(),
      [](gpointer p) noexcept { delete static_cast<std::string*>(p); }, bytes));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(data.get()));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), g_bytes_get_size(data.get())));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  if (!headers) headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (content_type) {
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    // Also as a header, so that fetch() callers see it.
    soup_message_headers_replace(headers, "Content-Type", content_type);
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// No exception reaches GLib, and the page still gets its answer.
void finish_with_internal_error(WebKitURISchemeRequest* request) noexcept {
  const glib::ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) noexcept {
  const bool answered = glib::guarded("asset request", [&] {
    const auto reply =
        detail::serve_asset(state().context->assets, webkit_uri_scheme_request_get_uri(request));
    finish(request, reply.status, reply.status == 200 ? reply.content_type.c_str() : nullptr,
           reply.body);
  });
  if (!answered) finish_with_internal_error(request);
}

void allow_extra_certificate(WebKitNetworkSession* session, const ExtraTrust& trust) {
  glib::ErrorPtr error;
  auto certificate =
      adopt(g_tls_certificate_new_from_pem(trust.pem.c_str(), -1, glib::error_out(error)));
  if (!certificate) {
    g_warning("extra TLS certificate does not load: %s", glib::message_of(error).c_str());
    return;
  }
  for (const auto& host : trust.hosts)
    webkit_network_session_allow_tls_certificate_for_host(session, certificate.get(), host.c_str());
}

void free_cookies(GList* cookies) noexcept {
  g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
}

// Workaround. WebKitGTK's network process (seen with 2.50 on Debian 12) opens
// the persistent cookie store only when it gets to it: a first page load that
// overtakes it goes out without the user's cookies (signed out on every
// start). So page loads wait, briefly, until the store answers; the windows and
// their web processes start meanwhile. Remove it when a first load carries the
// stored cookies without the wait: Persistence.SignedInStateSurvivesARestart
// shows it, with this wait taken out.
constexpr guint COOKIE_STORE_PATIENCE_MS = 10000;

// Each start of the web context, so that a late answer to an earlier one
// (the same process may run the application more than once) releases nothing.
guint web_generation = 0;

gboolean release_for(gpointer generation) noexcept {
  if (GPOINTER_TO_UINT(generation) == web_generation)
    glib::guarded("releasing the page loads", [] { release_waiting_loads(state()); });
  return G_SOURCE_REMOVE;
}

void wait_for_cookie_store(WebKitCookieManager* cookies) {
  webkit_cookie_manager_get_all_cookies(
      cookies, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer generation) noexcept {
        const glib::Owned<GList, free_cookies> all(webkit_cookie_manager_get_all_cookies_finish(
            WEBKIT_COOKIE_MANAGER(source), result, nullptr));
        release_for(generation);
      },
      GUINT_TO_POINTER(web_generation));
  g_timeout_add(COOKIE_STORE_PATIENCE_MS, release_for, GUINT_TO_POINTER(web_generation));
}

// A window moves to another web process on a navigation to another site (the
// start's detour through the bootstrap page on the asset origin and back), and
// its process ends with the window. Under the "web browser" cache model the
// engine keeps each process so left idle for five minutes, in case the site
// comes back: 40 to 55 MB beside the windows. The "document browser" model
// keeps none (and has smaller memory and disk caches; the "document viewer"
// model would have no disk cache at all). The model is process-wide, but a
// context sizes its cache of processes from it when the context is made, so it
// is set, through a context made for that alone, before ours.
void keep_no_left_processes() {
  const auto setter = adopt(webkit_web_context_new());
  webkit_web_context_set_cache_model(setter.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
}

}  // namespace

void release_waiting_loads(GtkState& s) {
  if (s.cookie_store_ready) return;
  s.cookie_store_ready = true;
  for (auto& [view, url, settled] : std::exchange(s.loads_waiting_for_cookies, {})) {
    if (gtk_widget_get_root(GTK_WIDGET(view.get())))
      load_from_app(view.get(), url, std::move(settled));
    else if (settled)
      settled(LoadOutcome::window_gone);
  }
}

void init_web(GtkState& s, const detail::backend::WebStorage& storage) {
  ++web_generation;
  s.cookie_store_ready = false;
  keep_no_left_processes();
  s.web_context = web_context_with_memory_ceiling(*s.context);
  if (storage.data_dir.empty()) {
    s.session = adopt(webkit_network_session_new_ephemeral());
    s.cookie_store_ready = true;
  } else {
    s.session =
        adopt(webkit_network_session_new(storage.data_dir.c_str(), storage.cache_dir.c_str()));
    // The session keeps storage under data_dir by itself, but cookies only live
    // in memory unless told where to go: a restart would log the user out.
    const glib::GFreePtr<> cookie_file(
        g_build_filename(storage.data_dir.c_str(), "cookies.sqlite", nullptr));
    auto* cookies = webkit_network_session_get_cookie_manager(s.session.get());
    webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.get(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    wait_for_cookie_store(cookies);
  }
  watch_downloads(s.session.get());
  if (s.context->extra_trust) allow_extra_certificate(s.session.get(), *s.context->extra_trust);

  auto* ctx = s.web_context.get();
  offer_page_channel(ctx, *s.context);
  const std::string asset_scheme(ASSET_SCHEME);
  webkit_web_context_register_uri_scheme(ctx, asset_scheme.c_str(), on_asset_request, nullptr,
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme.c_str());
  enable_spell_checking(ctx);
  grant_notifications_up_front(ctx, s.context->permissions);
  load_power_answers_file();
}

}  // namespace shell::gtk
