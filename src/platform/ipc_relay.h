// The IPC relay: how the page's invoke and event listening reach the shell.
//
// The shell registers a script-message-with-reply handler named "ipc" in the
// isolated script world "corvane-ipc". The page's own scripts cannot see that
// world; a user script (relay_script) injected at document start into the top
// frame of pages under "corvane://app/" only, in that world, relays for the
// page with DOM CustomEvents on the top document. Frames of other origins (a
// plugin:// iframe) get no relay. Every detail is a JSON *text* (a string), so
// nothing but strings crosses between the worlds.
//
// Protocol, page side (what ui/ implements):
//
//   hello      The page dispatches a cancelable CustomEvent "corvane-ipc-hello"
//              (no detail) on `document`. When the relay is present it cancels
//              the event, so dispatchEvent returns false, and before returning
//              it dispatches "corvane-ipc-info" on `document` with the detail
//              {"automation": true|false, "addresses": {...}} (automation is
//              true only when the program was started with --automation;
//              addresses is page_addresses(), page_addresses.h). dispatchEvent returning true means
//              there is no shell: every invoke fails.
//
//   request    CustomEvent "corvane-ipc-request", cancelable, on `document`,
//              detail {"id": n, "cmd": name, "args": {...}}. `id` is a positive
//              integer the page picks, unique among its pending requests;
//              `args` is the one argument object (absent means {}). The relay
//              cancels every request it takes (dispatchEvent returns false).
//
//   reply      CustomEvent "corvane-ipc-reply" on `document`, exactly one per
//              request taken, detail {"id": n, "ok": true, "value": V} or
//              {"id": n, "ok": false, "error": "text"}. The error is the plain
//              text the page's promise rejects with (for example
//              "Command nope not found", "Command plugin:window|close not
//              allowed by ACL"). A successful reply's detail is written as
//              the text {"id":n,"ok":true,"value":} around the shell's answer
//              text, which the relay does not parse: a page that cannot read
//              such a detail still finds the id at its start.
//
//   event      CustomEvent "corvane-ipc-event" on `document`, detail
//              {"event": name, "id": listenerId, "handler": h, "payload": P}:
//              the back end emitted `name` and the page had subscribed with
//              invoke("plugin:event|listen", {event: name, target: {kind:
//              "Any"}, handler: h}), which answered listenerId. The page calls
//              the callback it registered under the number h with
//              {event, id, payload}. invoke("plugin:event|unlisten",
//              {event, eventId: listenerId}) ends the subscription. A page load
//              drops every subscription of the previous page.
//
// Shell side: the relay posts the text {"cmd": name, "args": {...}} to the
// handler and awaits the reply promise: it resolves with the answer as JSON
// text, or rejects with an Error whose message is the error text. A request
// for the pasted picture (kPastedPictureCommand, pasted_picture.h) that the
// page makes while a trusted paste event whose clipboardData holds no type is
// being dispatched, or for the pasted page (kPastedPageCommand,
// pasted_page.h) made while one whose clipboardData offers "text/html" is,
// carries "paste": true as well; only the first such request of one paste
// does.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace corvane::platform {

// The isolated world of the relay and the name of the message handler in it.
inline constexpr const char* kIpcWorld = "corvane-ipc";
inline constexpr const char* kIpcHandler = "ipc";

// The origin of the application's own pages and the allow-list pattern of the
// relay's user script.
inline constexpr std::string_view kAppOrigin = "corvane://app/";
inline constexpr const char* kAppPagePattern = "corvane://app/*";

// The relay's source. `automation` and `addresses` are what the hello
// handshake reports.
std::string relay_script(bool automation, const json::Value& addresses);

// One request as the relay posts it.
struct RelayMessage {
  std::string cmd;
  json::Value args;  // an object, or null when the page sent none
  // Made while a paste that the relay marked it for was being handled.
  bool in_paste = false;
};

// Reads the text the relay posts. Errors: the text is not a JSON object, or
// `cmd` is missing or not a string.
std::expected<RelayMessage, std::string> parse_relay_message(std::string_view text);

// An answer's JSON text with every character past ASCII written as a \u escape
// (a pair of them past U+FFFF): the same value in ASCII only. Null when it is
// ASCII already, or when the escapes would make it longer than the two bytes
// a character it takes as it is. The page's script engine keeps an ASCII text
// at one byte a character, and the strings read from it too; a single other
// character anywhere in an answer (a title's "·") would make the whole answer
// two bytes a character, and with it a long note's content and every string
// the editor cuts from it, which slows each step of showing the note. Bytes
// that are not well-formed UTF-8 are left as they are.
std::optional<std::string> ascii_answer(std::string_view json);

// The script, evaluated in the relay's world, that delivers one emitted event
// to one listener of the page (the "event" step above).
std::string event_dispatch_script(std::string_view event, std::uint64_t listener_id,
                                  const json::Value& handler, const json::Value& payload);

}  // namespace corvane::platform
