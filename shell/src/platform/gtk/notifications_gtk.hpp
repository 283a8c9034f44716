#pragma once

// Web notifications: the origins the portable rule grants are granted before
// any page loads, and a granted page's notifications go to the desktop's
// notification service (org.freedesktop.Notifications) under the program's
// name, icon and desktop entry, with a default action. A click on one fires
// the page's click event and brings its window forward; the page's close()
// and the page going take it off the desktop. Every bus call is asynchronous.

#include <webkit/webkit.h>

#include "shell/permissions.hpp"

namespace shell::gtk {

// Grants the origins the portable rule grants, before any web process starts.
void grant_notifications_up_front(WebKitWebContext* context, const PermissionTable& table);

// Sends the view's notifications; a click on one un-minimises and focuses its window.
void send_notifications(WebKitWebView* view);

// Drops the service's subscription and what is on the desktop (at quit).
void forget_notifications();

}  // namespace shell::gtk
