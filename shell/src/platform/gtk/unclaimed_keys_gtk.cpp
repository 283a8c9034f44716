// Keys a page did not cancel, handed to the menu's page-first items
// (menu/page_first_keys.cpp). The web view sends each key to its page first
// and gives back those the page let pass; a key controller on the window, in
// the bubble phase, hears only those.
#include <cctype>
#include <optional>
#include <string>

#include "menu/page_first_keys.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

std::optional<std::string> named_key(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return "Enter";
    case GDK_KEY_space:
      return "Space";
    case GDK_KEY_BackSpace:
      return "Backspace";
    case GDK_KEY_Page_Up:
      return "PageUp";
    case GDK_KEY_Page_Down:
      return "PageDown";
    default:
      break;
  }
  const char* name = gdk_keyval_name(keyval);
  if (!name) return std::nullopt;
  const std::string text(name);
  for (const char* kept :
       {"Escape", "Tab", "Delete", "Insert", "Home", "End", "Up", "Down", "Left", "Right"})
    if (text == kept) return text;
  if (text.size() >= 2 && text[0] == 'F' && std::isdigit(static_cast<unsigned char>(text[1])))
    return text;
  return std::nullopt;
}

// The key in the shell's portable spelling. A character's own shift (the one
// "+" takes on most layouts) is part of the character, not a modifier;
// letters keep theirs, as "Ctrl+Shift+F" names it.
std::optional<Accelerator> accelerator_of(guint keyval, GdkModifierType state,
                                          GdkModifierType consumed) {
  Accelerator out;
  const gunichar c = gdk_keyval_to_unicode(keyval);
  if (c > 0x20 && c < 0x7f) {
    if (std::isalpha(static_cast<int>(c))) {
      out.key = std::string(1, static_cast<char>(std::toupper(static_cast<int>(c))));
    } else {
      state = static_cast<GdkModifierType>(state & ~consumed);
      out.key = c == '+' ? std::string("Plus") : std::string(1, static_cast<char>(c));
    }
  } else if (auto name = named_key(keyval)) {
    out.key = *name;
  } else {
    return std::nullopt;
  }
  if (state & GDK_CONTROL_MASK) out.modifiers |= Accelerator::control;
  if (state & GDK_SHIFT_MASK) out.modifiers |= Accelerator::shift;
  if (state & GDK_ALT_MASK) out.modifiers |= Accelerator::alt;
  if (state & GDK_SUPER_MASK) out.modifiers |= Accelerator::super;
  return out;
}

gboolean on_key_pressed(GtkEventControllerKey* controller, guint keyval, guint,
                        GdkModifierType modifiers, gpointer) noexcept {
  return glib::guarded("unclaimed key", FALSE, [&]() -> gboolean {
    auto* window = GTK_WINDOW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
    auto* view = web_view_of(window);
    const std::string* label = view ? label_of(view) : nullptr;
    auto* d = delegate();
    if (!label || !d) return FALSE;
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    const auto consumed = event ? gdk_key_event_get_consumed_modifiers(event) : GdkModifierType{};
    const auto key = accelerator_of(
        keyval, static_cast<GdkModifierType>(modifiers & GDK_MODIFIER_MASK), consumed);
    if (!key) return FALSE;
    if (d->unclaimed_key(*label, *key)) return TRUE;
    // Control is this platform's primary modifier: an item may name it
    // either way ("CmdOrCtrl+F" or "Ctrl+F").
    if (!(key->modifiers & Accelerator::control)) return FALSE;
    auto as_primary = *key;
    as_primary.modifiers = (key->modifiers & ~Accelerator::control) | Accelerator::primary;
    return d->unclaimed_key(*label, as_primary) ? TRUE : FALSE;
  });
}

}  // namespace

void watch_unclaimed_keys(GtkWindow* window) {
  auto* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key_pressed), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

}  // namespace shell::gtk
