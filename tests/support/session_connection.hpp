#pragma once

#include <gio/gio.h>

// A connection of its own to the session bus, for a stand-in peer on its own
// thread: its names and objects go with it. Null when there is no bus. The
// caller owns it. Blocks: for a stand-in's own thread only.
GDBusConnection* new_session_connection();
