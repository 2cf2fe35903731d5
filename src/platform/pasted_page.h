// The formatted page (HTML) on the clipboard, read by the shell for the page
// during a paste, as the clipboard's owner wrote it.
//
// The web view hands a paste's HTML to the page only after sanitizing it: it
// parses the markup and writes it out again with every element's computed
// style inlined, which takes seconds for a large page and makes it several
// times larger. The page's own converter parses markup inertly, so it can
// take the clipboard's bytes as they are.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace corvane::platform {

// The clipboard target the shell reads.
inline constexpr std::string_view kHtmlPageTarget = "text/html";

// The request by which the page asks for that page while it handles a paste
// that offers it (see ipc_relay.h for how the relay marks such a request).
inline constexpr std::string_view kPastedPageCommand = "shell:clipboard|pasted_page";

// The most bytes of a page the shell hands over.
inline constexpr std::size_t kMaxPastedPageBytes = 16 * 1024 * 1024;

inline constexpr std::string_view kPageTooLargeText = "the pasted page is too large (max 16 MB)";
inline constexpr std::string_view kPageNotTextText = "the pasted page is not UTF-8 or UTF-16 text";

// The clipboard's bytes as UTF-8 text: UTF-16 in either byte order when they
// begin with its byte-order mark (programs that write UTF-16 mark it), else
// UTF-8, without its mark if it has one. NUL characters at the end are
// dropped (some programs count a terminating one). None when the bytes are
// not such text, or hold a NUL before their end.
std::optional<std::string> pasted_page_text(std::string_view bytes);

// The answer to the page for the bytes the clipboard gave:
//   - null when there are none;
//   - the markup as a string when it fits kMaxPastedPageBytes and is text
//     (pasted_page_text);
//   - else kPageTooLargeText or kPageNotTextText.
std::expected<json::Value, std::string> pasted_page_answer(std::string_view bytes);

}  // namespace corvane::platform
