// The web process's end of the page channel. As each frame's window object is
// made, before any of its scripts run, the frame's origin is read from the
// engine and the page interface is given a transport bound to it: calls go to
// the UI process as user messages carrying that origin, and the document's
// events come back the same way. A frame admitted for nothing gets no
// transport, so nothing it does leaves this process through us.
#include <unistd.h>
#include <webkit/webkit-web-process-extension.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/gobject_ptr.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/page_channel_protocol.hpp"
#include "platform/gtk/web_process/origin_filter.hpp"

namespace shell::web_process {
namespace {

using glib::adopt;
using glib::GObjectPtr;
namespace protocol = page_channel;

struct Setup {
  std::string script;  // the page interface: a function of its transport
  std::vector<AdmittedOrigin> admitted;
  std::size_t max_body = 0;
  // Where the origin is read: a world of our own, which no page script reaches.
  GObjectPtr<WebKitScriptWorld> own_world;
};

Setup& setup() {
  static Setup s;
  return s;
}

// What one document's transport is bound to, from the engine alone.
struct Binding {
  std::string origin;
  guint64 frame = 0;
  guint64 document = 0;
  mutable GWeakRef page{};
  Binding() { g_weak_ref_init(&page, nullptr); }
  ~Binding() { g_weak_ref_clear(&page); }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;
};
using BindingPtr = std::shared_ptr<Binding>;

// The function that hears a document's events. Held weakly: it lives as long
// as the document's page interface does.
struct Receiver {
  BindingPtr binding;
  GObjectPtr<JSCWeakValue> function;
};

// By document id; and each frame's current document. Web process main thread only.
std::unordered_map<guint64, Receiver> receivers;
std::unordered_map<guint64, guint64> current_document;

// Random, so that ids from two web processes of one view never meet.
guint64 new_document_id() {
  guint64 id = 0;
  while (id == 0) id = (guint64{g_random_int()} << 32) | g_random_int();
  return id;
}

std::string envelope_failure(const char* kind, const std::string& message) {
  return std::string(R"({"ok":false,"error":{"kind":")") + kind + R"(","message":")" + message +
         R"("}})";
}

GObjectPtr<WebKitWebPage> page_of(const Binding& binding) {
  return adopt(WEBKIT_WEB_PAGE(g_weak_ref_get(&binding.page)));
}

// Takes the (floating) message.
void tell_view(const Binding& binding, WebKitUserMessage* message) {
  if (const auto page = page_of(binding))
    webkit_web_page_send_message_to_view(page.get(), message, nullptr, nullptr, nullptr);
  else
    g_object_unref(g_object_ref_sink(message));
}

// The document's channel is over: its events have nowhere to go.
void forget_document(guint64 document) {
  const auto found = receivers.find(document);
  if (found == receivers.end()) return;
  const BindingPtr binding = std::move(found->second.binding);
  receivers.erase(found);
  tell_view(*binding,
            webkit_user_message_new(protocol::GONE, g_variant_new(protocol::GONE_TYPE, document)));
}

void call_with(JSCValue* function, const std::string& text) {
  const GObjectPtr<JSCValue> result =
      adopt(jsc_value_function_call(function, G_TYPE_STRING, text.c_str(), G_TYPE_NONE));
  // A throwing page handler is the page's own business, reported there.
  if (auto* context = jsc_value_get_context(function); jsc_context_get_exception(context))
    jsc_context_clear_exception(context);
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  const GObjectPtr<JSCValue> done = adopt(JSC_VALUE(data));
  glib::guarded("page call answer", [&] {
    std::string envelope = envelope_failure("failed", "no answer from the shell");
    const GObjectPtr<WebKitUserMessage> reply = adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
    if (auto* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
        parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::ANSWER_TYPE))) {
      const char* text = nullptr;
      g_variant_get(parameters, "(&s)", &text);
      envelope = text;
    }
    call_with(done.get(), envelope);
  });
}

// transport.send(body, done): one call, its answer's envelope to `done`. A
// body over the limit is refused here, before it is copied anywhere.
void send_call(const char* body, JSCValue* done, gpointer data) noexcept {
  glib::guarded("page call", [&] {
    const auto& binding = **static_cast<BindingPtr*>(data);
    if (!jsc_value_is_function(done)) return;
    const std::size_t size = body ? std::strlen(body) : 0;
    if (size > setup().max_body)
      return call_with(
          done, envelope_failure("invalid_args", "call larger than " +
                                                     std::to_string(setup().max_body) + " bytes"));
    const auto page = page_of(binding);
    if (!page) return call_with(done, envelope_failure("failed", "no answer from the shell"));
    auto* message = webkit_user_message_new(
        protocol::CALL, g_variant_new(protocol::CALL_TYPE, binding.origin.c_str(), binding.frame,
                                      binding.document, body ? body : ""));
    webkit_web_page_send_message_to_view(page.get(), message, nullptr, on_answer,
                                         g_object_ref(done));
  });
}

// A document's page interface was collected (its frame removed, say). Later,
// not inside the engine's signal, which the weak value would not outlive.
void on_receiver_cleared(JSCWeakValue*, gpointer data) noexcept {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) noexcept -> gboolean {
        const guint64 document = *static_cast<guint64*>(p);
        const auto found = receivers.find(document);
        if (found != receivers.end()) {
          const GObjectPtr<JSCValue> alive =
              adopt(jsc_weak_value_get_value(found->second.function.get()));
          if (!alive) glib::guarded("page receiver gone", [&] { forget_document(document); });
        }
        return G_SOURCE_REMOVE;
      },
      new guint64(*static_cast<guint64*>(data)),
      [](gpointer p) noexcept { delete static_cast<guint64*>(p); });
}

// transport.receive(fn): `fn` hears this document's events, one line each.
void set_receiver(JSCValue* function, gpointer data) noexcept {
  glib::guarded("page receiver", [&] {
    const auto& binding = *static_cast<BindingPtr*>(data);
    if (!jsc_value_is_function(function)) return;
    auto weak = adopt(jsc_weak_value_new(function));
    g_signal_connect_data(
        weak.get(), "cleared", G_CALLBACK(on_receiver_cleared), new guint64(binding->document),
        [](gpointer p, GClosure*) noexcept { delete static_cast<guint64*>(p); }, G_CONNECT_DEFAULT);
    receivers[binding->document] = {binding, std::move(weak)};
  });
}

GObjectPtr<JSCValue> native_function(JSCContext* context, const char* name, GCallback callback,
                                     const BindingPtr& binding,
                                     std::initializer_list<GType> params) {
  const std::vector<GType> types(params);
  return adopt(jsc_value_new_functionv(
      context, name, callback, new BindingPtr(binding),
      [](gpointer p) noexcept { delete static_cast<BindingPtr*>(p); }, G_TYPE_NONE,
      static_cast<guint>(types.size()), const_cast<GType*>(types.data())));
}

GObjectPtr<JSCValue> evaluate(JSCContext* context, const std::string& code) {
  auto value = adopt(jsc_context_evaluate(context, code.c_str(), static_cast<gssize>(code.size())));
  if (jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    return {};
  }
  return value;
}

// The engine's origin of the frame's document ("null" when opaque, as for a
// sandboxed frame), read where no page script can have changed it; and
// whether this window object is new. The engine keeps a window across a
// navigation only from the initial empty document to one of the same origin,
// and that window keeps the interface it was given.
struct FrameFacts {
  std::string origin;
  bool new_window = false;
};

FrameFacts facts_of(WebKitFrame* frame) {
  const GObjectPtr<JSCContext> own =
      adopt(webkit_frame_get_js_context_for_script_world(frame, setup().own_world.get()));
  FrameFacts facts;
  if (const auto origin = evaluate(own.get(), "self.origin");
      origin && jsc_value_is_string(origin.get())) {
    const glib::GFreePtr<> text(jsc_value_to_string(origin.get()));
    facts.origin = text.get();
  }
  const auto seen = evaluate(own.get(),
                             "(() => { const seen = globalThis.qvSeen === true;"
                             " globalThis.qvSeen = true; return seen; })()");
  facts.new_window = seen && jsc_value_is_boolean(seen.get()) && !jsc_value_to_boolean(seen.get());
  return facts;
}

// A frame that goes takes its current document with it.
void forget_frame(gpointer data, GObject*) noexcept {
  const std::unique_ptr<guint64> frame(static_cast<guint64*>(data));
  const auto found = current_document.find(*frame);
  if (found == current_document.end()) return;
  const auto document = found->second;
  current_document.erase(found);
  glib::guarded("frame gone", [&] { forget_document(document); });
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) noexcept {
  glib::guarded("window object cleared", [&] {
    const auto facts = facts_of(frame);
    if (!facts.new_window) return;
    auto binding = std::make_shared<Binding>();
    binding->origin = facts.origin;
    binding->frame = webkit_frame_get_id(frame);
    binding->document = new_document_id();
    g_weak_ref_set(&binding->page, page);
    // The frame's previous document has gone, and its channel with it.
    if (const auto previous = current_document.find(binding->frame);
        previous != current_document.end())
      forget_document(previous->second);
    else
      g_object_weak_ref(G_OBJECT(frame), forget_frame, new guint64(binding->frame));
    current_document[binding->frame] = binding->document;

    if (setup().script.empty()) return;
    const GObjectPtr<JSCContext> context = adopt(webkit_frame_get_js_context(frame));
    const auto install = evaluate(context.get(), "(" + setup().script + ")");
    if (!install || !jsc_value_is_function(install.get())) {
      g_warning("page interface does not evaluate to a function");
      return;
    }
    GObjectPtr<JSCValue> transport = adopt(jsc_value_new_null(context.get()));
    if (origin_admitted(facts.origin, setup().admitted)) {
      transport = adopt(jsc_value_new_object(context.get(), nullptr, nullptr));
      const auto send = native_function(context.get(), "send", G_CALLBACK(send_call), binding,
                                        {G_TYPE_STRING, JSC_TYPE_VALUE});
      const auto receive = native_function(context.get(), "receive", G_CALLBACK(set_receiver),
                                           binding, {JSC_TYPE_VALUE});
      jsc_value_object_set_property(transport.get(), "send", send.get());
      jsc_value_object_set_property(transport.get(), "receive", receive.get());
    }
    const GObjectPtr<JSCValue> done =
        adopt(jsc_value_function_call(install.get(), JSC_TYPE_VALUE, transport.get(), G_TYPE_NONE));
    if (jsc_context_get_exception(context.get())) jsc_context_clear_exception(context.get());
  });
}

// One line of a document's events, from the UI process: delivered if that
// document is still the frame's own; the reply says whether it was.
bool deliver_event(guint64 document, const char* line) {
  const auto found = receivers.find(document);
  if (found == receivers.end()) return false;
  const auto frame = found->second.binding->frame;
  const auto current = current_document.find(frame);
  if (current == current_document.end() || current->second != document) return false;
  const GObjectPtr<JSCValue> function =
      adopt(jsc_weak_value_get_value(found->second.function.get()));
  if (!function) return false;
  call_with(function.get(), line);
  return true;
}

gboolean on_view_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) noexcept {
  if (std::strcmp(webkit_user_message_get_name(message), protocol::EVENT) != 0) return FALSE;
  const bool heard = glib::guarded("page event", false, [&] {
    auto* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::EVENT_TYPE)))
      return false;
    guint64 document = 0;
    const char* line = nullptr;
    g_variant_get(parameters, "(t&s)", &document, &line);
    return deliver_event(document, line);
  });
  webkit_user_message_send_reply(
      message,
      webkit_user_message_new(protocol::EVENT, g_variant_new(protocol::HEARD_TYPE, heard)));
  return TRUE;
}

// Workaround. Once the context has moved a page to another process for a
// cross-site navigation (the start's detour through the bootstrap page does),
// WebKitGTK 2.50 starts a spare web process after a page's load, for the next
// page that needs one. With the engine's sandbox on, as the program runs, no
// page is ever given it: it stays idle beside the windows, 40 to 55 MB, for as
// long as the program runs, and the context has no setting for it. A process in
// which no page has been made 10 s after it started is that spare one, and ends;
// a process started for a page gets its page at once, but on a loaded machine
// that can take seconds, and a page's process ended before its page came
// leaves the view blank. Remove when the context
// can turn process prewarming off: WebProcesses.OnePerWindowAtRest shows it.
constexpr guint SPARE_PROCESS_GRACE_S = 10;
bool had_page = false;

gboolean end_if_spare(gpointer) noexcept {
  if (!had_page) _exit(0);
  return G_SOURCE_REMOVE;
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) noexcept {
  had_page = true;
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_view_message), nullptr);
}

void read_setup(GVariant* data) {
  auto& s = setup();
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(protocol::SETUP_TYPE))) {
    g_warning("page channel: no setup from the shell; pages get no interface");
    return;
  }
  const char* script = nullptr;
  GVariantIter* origins = nullptr;
  guint64 max_body = 0;
  g_variant_get(data, "(&sa(sss)t)", &script, &origins, &max_body);
  s.script = script;
  s.max_body = max_body;
  const char *scheme = nullptr, *host = nullptr, *port = nullptr;
  while (g_variant_iter_next(origins, "(&s&s&s)", &scheme, &host, &port))
    s.admitted.push_back({scheme, host, port});
  g_variant_iter_free(origins);
}

}  // namespace
}  // namespace shell::web_process

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* data) {
  using namespace shell::web_process;
  shell::glib::guarded("page channel setup", [&] {
    read_setup(const_cast<GVariant*>(data));
    setup().own_world = adopt(webkit_script_world_new());
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_timeout_add_seconds(SPARE_PROCESS_GRACE_S, end_if_spare, nullptr);
  });
}
