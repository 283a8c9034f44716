#pragma once

// What the UI process and our web-process extension say to each other: the
// engine's user messages, by name, with their parameters' GVariant types.
// Both sides include this file; neither includes the other's code.

namespace shell::page_channel {

// Page to view: one call. (origin, frame id, document id, body); the reply
// carries the answer's envelope as "(s)".
inline constexpr const char* CALL = "qv.call";
inline constexpr const char* CALL_TYPE = "(stts)";
inline constexpr const char* ANSWER_TYPE = "(s)";

// Page to view: a document that opened an event channel has gone. (document id)
inline constexpr const char* GONE = "qv.gone";
inline constexpr const char* GONE_TYPE = "(t)";

// View to page: one line of a document's events, in emit order. (document id,
// line); the reply "(b)" says whether that document is still there to hear it.
inline constexpr const char* EVENT = "qv.event";
inline constexpr const char* EVENT_TYPE = "(ts)";
inline constexpr const char* HEARD_TYPE = "(b)";

// The extension's initialization data: the page interface's script (empty:
// no interface), the origin patterns the table admits for anything as
// (scheme, host, port), and the largest call body.
inline constexpr const char* SETUP_TYPE = "(sa(sss)t)";

}  // namespace shell::page_channel
