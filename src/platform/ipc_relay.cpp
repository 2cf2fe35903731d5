#include "platform/ipc_relay.h"

#include <fmt/format.h>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "platform/pasted_page.h"
#include "platform/pasted_picture.h"

namespace corvane::platform {

namespace {

// Runs in the isolated world at document start of the top frame. It keeps
// references to what it uses at once, so that nothing the page defines later
// can stand in for them. Details travel as JSON text in both directions: a
// string is the one kind of value that crosses between script worlds whole.
constexpr std::string_view kRelaySource = R"JS((() => {
  'use strict';
  const automation = @AUTOMATION@;
  const addresses = @ADDRESSES@;
  const handler = window.webkit.messageHandlers.@HANDLER@;
  const doc = document;
  const Event = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const send = (type, detail) => doc.dispatchEvent(new Event(type, { detail: stringify(detail) }));
  const errorText = (err) =>
    err !== null && typeof err === 'object' && 'message' in err ? String(err.message) : String(err);
  // While a trusted paste is being dispatched, one request for what the
  // shell reads of that paste is marked as made during it: the picture when
  // the paste carried no data, the formatted page when it offers one. The
  // mark lapses when the dispatch is over. Page scripts cannot make a trusted
  // paste, and the page's own DataTransfer and Array overrides do not reach
  // this world.
  const pictureCommand = @PICTURE_COMMAND@;
  const pageCommand = @PAGE_COMMAND@;
  const later = setTimeout;
  let pasting = null;
  window.addEventListener('paste', (e) => {
    const data = e.clipboardData;
    if (!e.isTrusted || data === null) {
      return;
    }
    const types = data.types;
    const marked = types.length === 0 ? pictureCommand : types.includes('text/html') ? pageCommand : null;
    if (marked !== null) {
      pasting = marked;
      later(() => { pasting = null; }, 0);
    }
  }, true);
  doc.addEventListener('corvane-ipc-hello', (e) => {
    e.preventDefault();
    send('corvane-ipc-info', { automation, addresses });
  });
  doc.addEventListener('corvane-ipc-request', (e) => {
    let req;
    try {
      req = typeof e.detail === 'string' ? parse(e.detail) : null;
    } catch (_) {
      return;
    }
    if (req === null || typeof req !== 'object' || typeof req.id !== 'number' ||
        typeof req.cmd !== 'string') {
      return;
    }
    e.preventDefault();
    const id = req.id;
    const args = req.args === undefined ? {} : req.args;
    const inPaste = pasting !== null && req.cmd === pasting;
    if (inPaste) {
      pasting = null;
    }
    const body = stringify(inPaste ? { cmd: req.cmd, args, paste: true } : { cmd: req.cmd, args });
    // The shell's answer is a JSON text already: it goes into the reply as it
    // is, unparsed, since a large answer (thousands of objects) would
    // otherwise be read and written again here only to be read by the page.
    handler.postMessage(body).then(
      (text) => {
        if (typeof text !== 'string') {
          send('corvane-ipc-reply', { id, ok: false, error: 'IPC answer is not text' });
          return;
        }
        doc.dispatchEvent(new Event('corvane-ipc-reply', { detail: '{"id":' + stringify(id) + ',"ok":true,"value":' + text + '}' }));
      },
      (err) => send('corvane-ipc-reply', { id, ok: false, error: errorText(err) }));
  });
})();
)JS";

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

std::string relay_script(bool automation, const json::Value& addresses) {
  std::string script(kRelaySource);
  replace_all(script, "@AUTOMATION@", automation ? "true" : "false");
  replace_all(script, "@HANDLER@", kIpcHandler);
  replace_all(script, "@PICTURE_COMMAND@", json::write(json::Value(kPastedPictureCommand)));
  replace_all(script, "@PAGE_COMMAND@", json::write(json::Value(kPastedPageCommand)));
  // Last, so that nothing in the addresses is taken for a placeholder. A JSON
  // text is a valid JavaScript expression, and a user script has no
  // "</script>" to end early.
  replace_all(script, "@ADDRESSES@", json::write(addresses));
  return script;
}

std::expected<RelayMessage, std::string> parse_relay_message(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) {
    return std::unexpected(parsed.error().to_string());
  }
  if (!parsed->is_object()) {
    return std::unexpected(std::string("IPC message is not an object"));
  }
  const json::Value* cmd = parsed->find("cmd");
  if (cmd == nullptr || !cmd->is_string()) {
    return std::unexpected(std::string("IPC message names no command"));
  }
  RelayMessage message;
  message.cmd = cmd->as_string();
  if (const json::Value* args = parsed->find("args")) {
    message.args = *args;
  }
  if (const json::Value* paste = parsed->find("paste")) {
    message.in_paste = paste->is_bool() && paste->as_bool();
  }
  return message;
}

namespace {

// Appends the escape \uXXXX of one UTF-16 code unit (lower-case hex).
void append_unit(std::string& out, UChar unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', kHex[(unit >> 12) & 0xFu], kHex[(unit >> 8) & 0xFu],
                         kHex[(unit >> 4) & 0xFu], kHex[unit & 0xFu]};
  out.append(escape, sizeof escape);
}

}  // namespace

std::optional<std::string> ascii_answer(std::string_view json) {
  const auto past_ascii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  auto first = std::find_if(json.begin(), json.end(), past_ascii);
  if (first == json.end()) {
    return std::nullopt;
  }
  // An escape takes six bytes for a UTF-16 unit that a two-byte string holds
  // in two: a text mostly past ASCII (a note in Chinese) would only grow, and
  // is left as it is. Counted in units: ASCII bytes, and lead bytes (a
  // character past U+FFFF is two units).
  std::size_t ascii = 0;
  std::size_t units = 0;
  for (const char c : json) {
    const auto byte = static_cast<unsigned char>(c);
    ascii += byte < 0x80 ? 1 : 0;
    units += byte >= 0xF0 ? 2 : byte >= 0xC0 ? 1 : 0;
  }
  if (ascii + 6 * units > 2 * (ascii + units)) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(ascii + 6 * units);
  std::size_t at = static_cast<std::size_t>(first - json.begin());
  out.append(json.substr(0, at));
  while (at < json.size()) {
    if (!past_ascii(json[at])) {
      const auto next = std::find_if(json.begin() + static_cast<std::ptrdiff_t>(at), json.end(), past_ascii);
      const auto end = static_cast<std::size_t>(next - json.begin());
      out.append(json.substr(at, end - at));
      at = end;
      continue;
    }
    // ICU reads one character, or the longest ill-formed prefix (copied as it is).
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(json.data() + at);
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(4, json.size() - at));
    std::int32_t length = 0;
    UChar32 code = 0;
    U8_NEXT(bytes, length, window, code);
    if (code < 0) {
      out.append(json.substr(at, static_cast<std::size_t>(length)));
    } else if (U_IS_BMP(code)) {
      append_unit(out, static_cast<UChar>(code));
    } else {
      append_unit(out, U16_LEAD(code));
      append_unit(out, U16_TRAIL(code));
    }
    at += static_cast<std::size_t>(length);
  }
  return out;
}

std::string event_dispatch_script(std::string_view event, std::uint64_t listener_id,
                                  const json::Value& handler, const json::Value& payload) {
  json::Object detail;
  detail.push_back("event", json::Value(event));
  detail.push_back("id", json::Value(listener_id));
  detail.push_back("handler", handler);
  detail.push_back("payload", payload);
  // The detail is a JSON text inside a JavaScript string literal; a JSON string
  // literal is a valid JavaScript one.
  return fmt::format("document.dispatchEvent(new CustomEvent('corvane-ipc-event', {{ detail: {} }}));",
                     json::quote(json::write(json::Value(std::move(detail)))));
}

}  // namespace corvane::platform
