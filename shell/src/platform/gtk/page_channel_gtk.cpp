// The UI process's end of the page channel: the engine's user messages from
// our web-process extension in, the core's answers and a document's events out.
// The rules are the core's (the delegate's call_arrived); this only translates.
#include "platform/gtk/page_channel_gtk.hpp"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "backend/page_call.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/page_channel_protocol.hpp"

namespace shell::gtk {
namespace {

namespace protocol = page_channel;

std::uint64_t calls_received = 0;

// A page that stops taking its events (its process frozen, or far behind)
// loses its listeners rather than the shell's memory.
constexpr std::size_t MAX_UNHEARD_BYTES = 16 * 1024 * 1024;

// A document's event channel, as messages to its page. The extension says,
// per line, whether the document was still there to hear it, and says so
// unasked when a document that listened goes.
class MessagePageStream final : public detail::PageStream,
                                public std::enable_shared_from_this<MessagePageStream> {
 public:
  MessagePageStream(WebKitWebView* view, guint64 document) : document_(document) {
    g_weak_ref_init(&view_, view);
  }
  ~MessagePageStream() override { g_weak_ref_clear(&view_); }
  MessagePageStream(const MessagePageStream&) = delete;
  MessagePageStream& operator=(const MessagePageStream&) = delete;

  bool write(std::string_view line) override;
  bool alive() const override { return !gone_ && view(); }
  void mark_gone() { gone_ = true; }
  bool belongs_to(WebKitWebView* view) const { return this->view().get() == view; }

 private:
  GObjectPtr<WebKitWebView> view() const { return adopt(WEBKIT_WEB_VIEW(g_weak_ref_get(&view_))); }
  static void on_heard(GObject* source, GAsyncResult* result, gpointer data) noexcept;

  mutable GWeakRef view_{};
  guint64 document_;
  bool first_line_ = true;
  bool gone_ = false;
  std::size_t unheard_ = 0;  // bytes sent that the page has not confirmed yet
};

struct Sent {
  std::weak_ptr<MessagePageStream> stream;
  std::size_t bytes;
};

// The documents' streams, for the extension's word that one has gone.
std::unordered_multimap<guint64, std::weak_ptr<MessagePageStream>> streams;

bool MessagePageStream::write(std::string_view line) {
  // The first line is the answer of the call that opened the channel, which
  // goes back as that call's reply.
  if (std::exchange(first_line_, false)) return alive();
  const auto target = view();
  if (gone_ || !target) return false;
  if (unheard_ + line.size() > MAX_UNHEARD_BYTES) {
    gone_ = true;
    return false;
  }
  const std::string text(line);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  unheard_ += text.size();
  webkit_web_view_send_message_to_page(
      target.get(),
      webkit_user_message_new(protocol::EVENT,
                              g_variant_new(protocol::EVENT_TYPE, document_, text.c_str())),
      nullptr, on_heard, new Sent{weak_from_this(), text.size()});
  return true;
}

void MessagePageStream::on_heard(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  const std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
  const GObjectPtr<WebKitUserMessage> reply =
      adopt(webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
  const auto stream = sent->stream.lock();
  if (!stream) return;
  stream->unheard_ -= std::min(stream->unheard_, sent->bytes);
  gboolean heard = FALSE;
  if (auto* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
      parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::HEARD_TYPE)))
    g_variant_get(parameters, "(b)", &heard);
  if (!heard) stream->mark_gone();
}

std::shared_ptr<detail::PageStream> open_stream(WebKitWebView* view, guint64 document) {
  std::erase_if(streams, [](const auto& entry) { return entry.second.expired(); });
  auto stream = std::make_shared<MessagePageStream>(view, document);
  streams.emplace(document, stream);
  return stream;
}

void on_gone(WebKitWebView* view, GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::GONE_TYPE))) return;
  guint64 document = 0;
  g_variant_get(parameters, "(t)", &document);
  const auto [first, last] = streams.equal_range(document);
  for (auto it = first; it != last; ++it)
    if (const auto stream = it->second.lock(); stream && stream->belongs_to(view))
      stream->mark_gone();
}

void send_answer(WebKitUserMessage* message, std::string_view envelope) {
  const std::string text(envelope);
  webkit_user_message_send_reply(
      message,
      webkit_user_message_new(protocol::CALL, g_variant_new(protocol::ANSWER_TYPE, text.c_str())));
}

// One call from a frame. The origin is the one the extension bound to the
// frame's document from the engine; the window is the view's. The message is
// held until its answer, which may come later, and answered once on every
// path; a page that went away meanwhile gets it nowhere, which the engine allows.
void on_call(WebKitWebView* view, WebKitUserMessage* message) {
  ++calls_received;
  auto held = std::make_shared<GObjectPtr<WebKitUserMessage>>(
      adopt(WEBKIT_USER_MESSAGE(g_object_ref(message))));
  const bool started = glib::guarded("page call", [&] {
    auto* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::CALL_TYPE)))
      return send_answer(message, detail::INTERNAL_ERROR_ENVELOPE);
    const char* origin = nullptr;
    const char* body = nullptr;
    detail::CallRequest call;
    g_variant_get(parameters, "(&stt&s)", &origin, &call.caller.frame, &call.caller.document,
                  &body);
    call.caller.site.origin = origin;
    if (const auto* label = label_of(view))
      call.caller.site.window = call.caller.site.webview = *label;
    // The text lives as long as the message, which `held` keeps.
    call.read_body = [held, body]() -> std::optional<std::string> {
      if (std::strlen(body) > detail::MAX_CALL_BYTES) return std::nullopt;
      return std::string(body);
    };
    call.open_stream = [view = std::make_shared<GObjectPtr<WebKitWebView>>(
                            adopt(WEBKIT_WEB_VIEW(g_object_ref(view))))](guint64 document) {
      return open_stream(view->get(), document);
    };
    auto* d = delegate();
    if (!d) return send_answer(message, detail::INTERNAL_ERROR_ENVELOPE);
    d->call_arrived(std::move(call), [held](detail::CallReply reply) {
      if (!glib::guarded("page call answer", [&] { send_answer(held->get(), reply.envelope); }))
        send_answer(held->get(), detail::INTERNAL_ERROR_ENVELOPE);
    });
  });
  if (!started) send_answer(message, detail::INTERNAL_ERROR_ENVELOPE);
}

gboolean on_page_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) noexcept {
  const char* name = webkit_user_message_get_name(message);
  if (std::strcmp(name, protocol::CALL) == 0) {
    on_call(view, message);
    return TRUE;
  }
  if (std::strcmp(name, protocol::GONE) == 0) {
    glib::guarded("page gone", [&] { on_gone(view, webkit_user_message_get_parameters(message)); });
    return TRUE;
  }
  return FALSE;
}

// Where the extension is: fixed when the program was built, never from the
// environment. A test or benchmark build names its own tree; a release build,
// the place the package installs it, relative to the executable.
std::string extension_directory() {
#ifdef QV_WEB_PROCESS_DIR
  return QV_WEB_PROCESS_DIR;
#else
  std::error_code error;
  // not on the loop: /proc is in memory, and this runs once before the first window.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (self.parent_path() / QV_WEB_PROCESS_RELATIVE_DIR).lexically_normal().string();
#endif
}

}  // namespace

void offer_page_channel(WebKitWebContext* context, const Context& app) {
  const auto directory = extension_directory();
  std::error_code error;
  // not on the loop: once, before the loop starts; a stat.
  if (!std::filesystem::exists(std::filesystem::path(directory) / "libqv-web-process.so", error))
    g_warning("page channel: no extension in \"%s\": pages cannot call the program",
              directory.c_str());
  webkit_web_context_set_web_process_extensions_directory(context, directory.c_str());
  GVariantBuilder origins;
  g_variant_builder_init(&origins, G_VARIANT_TYPE("a(sss)"));
  for (const auto& pattern : origins_admitted_anywhere(app.permissions))
    g_variant_builder_add(&origins, "(sss)", pattern.scheme.c_str(), pattern.host.c_str(),
                          pattern.port.c_str());
  const std::string script(app.page_interface);
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context, g_variant_new(protocol::SETUP_TYPE, script.c_str(), &origins,
                             static_cast<guint64>(detail::MAX_CALL_BYTES)));
}

void watch_page_channel(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

std::uint64_t page_calls_received() { return calls_received; }

}  // namespace shell::gtk
