#pragma once

// The one way back up: what the backend tells the portable side. The backend
// is given one delegate when the toolkit starts and calls nothing else of the
// portable code above the seam; every method runs on the main thread, and what
// the portable side does with it (events, resources, handlers) is its own.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/page_call.hpp"
#include "backend/window_geometry.hpp"
#include "menu/page_menu.hpp"
#include "policy/page_powers.hpp"
#include "policy/power_answers.hpp"
#include "shell/menu.hpp"
#include "shell/page_process.hpp"
#include "shell/window.hpp"
#include "tray/tray_icon.hpp"

namespace shell::detail::backend {

class Delegate {
 public:
  virtual ~Delegate() = default;

  // A window exists under `label`, made by create_window or for a page's
  // new-window request; it is gone again (closed, destroyed).
  virtual void window_opened(std::string_view label) = 0;
  virtual void window_gone(std::string_view label) = 0;
  // The page in the window's view went: a committed load, a dead web
  // process, the window's end. What it made goes with it.
  virtual void page_gone(std::string_view label) = 0;
  // The network failed a load, before its `settled` callbacks hear of it.
  virtual void load_failed(const FailedLoad& load) = 0;

  // A custom item of the application menu was chosen.
  virtual void menu_chosen(const MenuEvent& event) = 0;
  // A page's own menu item was chosen (in a menu bar, pop-up or tray menu).
  virtual void page_item_chosen(PageMenuItem& item) = 0;
  virtual void tray_acted(const TrayIcon& icon, TrayAction action) = 0;

  // The system opened URLs with the running program (where links reach it
  // other than as a later launch's arguments): they go where a later
  // launch's arguments go, the deep link among them.
  virtual void links_opened(std::vector<std::string> urls) = 0;

  // A window's size, position, maximised or full-screen state may have
  // changed, or it is about to close: the program keeps what it shows for
  // the next start, so closing comes before the window is gone.
  virtual void window_geometry_changed(std::string_view label, GeometryChange change) = 0;
  // A page committed a load of `url`: it gets the zoom level kept for its
  // origin, which the engine would otherwise leave at the last page's.
  virtual void page_committed(std::string_view label, std::string_view url) = 0;
  // A key the focused page in window `label` did not cancel. True when it
  // belongs to a menu item whose keys pages see first: that item has then
  // heard it as a menu event and the toolkit must not act on it again.
  virtual bool unclaimed_key(std::string_view label, const Accelerator& key) = 0;

  // A window's web process changed: it ended (and why) or stopped or started
  // answering.
  virtual void page_process_changed(const PageProcessEvent& event) = 0;

  // What a page's request or query for a power gets: the permission table and
  // the answers remembered from prompts, which the core holds, decide it.
  virtual PowerAnswer page_power(std::string_view origin, PagePower kind) = 0;
  // The user answered a prompt: remembered and written to the answers' file
  // (through save_power_answers), so it stands across restarts.
  virtual void power_answered(std::string_view origin, PagePower kind, bool allowed) = 0;
  // The answers' file was read (its text, maybe empty or damaged).
  virtual void power_answers_read(std::string_view text) = 0;
  // For the Site Permissions window: the remembered answers, and the user
  // taking one or all back (written to the file too).
  virtual std::vector<RememberedPower> remembered_powers() = 0;
  virtual void power_forgotten(std::string_view origin, PagePower kind) = 0;
  virtual void all_powers_forgotten() = 0;

  // A page's call; `done` is run once, now or later, on the main thread.
  virtual void call_arrived(CallRequest request, std::function<void(CallReply)> done) = 0;
};

}  // namespace shell::detail::backend
