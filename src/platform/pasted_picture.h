// Pictures the clipboard offers in a type the web view does not hand the
// page on a paste: the shell reads them for the page, once per paste.
//
// WebKitGTK passes an SVG-only clipboard to the page as an empty paste, and
// its async clipboard offers PNG pictures only, so without the shell such a
// picture cannot be pasted at all.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/json.h"

namespace corvane::platform {

// The clipboard target the shell reads for the page.
inline constexpr std::string_view kSvgPictureTarget = "image/svg+xml";

// The request by which the page asks for that picture while it handles a
// paste that carried no data (see ipc_relay.h for how the relay marks such
// a request).
inline constexpr std::string_view kPastedPictureCommand = "shell:clipboard|pasted_picture";

inline constexpr std::string_view kNotDuringPasteText = "the clipboard is read only during a paste";
inline constexpr std::string_view kNotSvgText = "the pasted picture is not an SVG image";

// Whether `bytes` are an SVG document as text: UTF-8 without NUL, an
// optional byte-order mark, XML declaration, processing instructions,
// comments and document type, then an `svg` root element.
bool is_svg_document(std::string_view bytes);

// The answer to the page for the bytes the clipboard gave for `target`:
//   - null when there are none;
//   - {"type": target, "dataBase64": Base64 of the bytes} when they fit the
//     media store's cap for one image and are of the target's type;
//   - else an error text: the media store's "image too large" text, or
//     kNotSvgText.
std::expected<json::Value, std::string> pasted_picture_answer(std::string_view target, std::string_view bytes);

}  // namespace corvane::platform
