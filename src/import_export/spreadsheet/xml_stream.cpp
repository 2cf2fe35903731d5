/*
 * Feeds an archive entry to expat chunk by chunk and forwards elements and text to an XmlHandler.
 * parse_xml_entry ties a fresh parser to the handler, whose fail() and stop() halt that parser
 * from inside a callback. Afterwards the handler's error takes precedence, then an early stop,
 * then an archive error, and last expat's own verdict.
 */
#include "import_export/spreadsheet/xml_stream.h"

#include <expat.h>

#include <cstring>
#include <memory>

namespace corvane::import_export::spreadsheet {

namespace {

// XML 1.0 does not allow this character in a document, so it cannot be confused with part of a URI
// or name.
constexpr char kSeparator = '\x01';

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

XmlName split_xml_name(const char* name) {
  const std::size_t length = std::strlen(name);
  // The local part is short and last: look for the separator from the end.
  const void* found = ::memrchr(name, kSeparator, length);
  // No separator means no namespace, which is also how expat reports unprefixed attributes.
  // "uri\x01sheet" splits into "uri" and "sheet".
  if (found == nullptr) {
    return XmlName{{}, std::string_view(name, length)};
  }
  const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - name);
  return XmlName{std::string_view(name, at), std::string_view(name + at + 1, length - at - 1)};
}

std::optional<std::string_view> XmlAttributes::get(std::string_view ns, std::string_view local) const {
  // The array alternates names and values and ends with a null name.
  for (const char** p = pairs_; *p != nullptr; p += 2) {
    if (split_xml_name(p[0]).is(ns, local)) {
      return std::string_view(p[1]);
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> XmlAttributes::get_namespaced(std::string_view local) const {
  for (const char** p = pairs_; *p != nullptr; p += 2) {
    const XmlName name = split_xml_name(p[0]);
    if (name.local == local && !name.ns.empty()) {
      return std::string_view(p[1]);
    }
  }
  return std::nullopt;
}

void XmlHandler::fail(SpreadsheetError error) {
  // The first error is kept, since expat may still deliver a few callbacks after being told to
  // stop.
  if (!error_) {
    error_ = std::move(error);
  }
  XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

void XmlHandler::stop() {
  stopped_ = true;
  XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

std::expected<void, SpreadsheetError> parse_xml_entry(ZipArchive& archive, std::string_view name,
                                                      XmlHandler& handler) {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, kSeparator));
  if (!parser) {
    return std::unexpected(SpreadsheetError{"out of memory"});
  }
  // The parser is freed on return, so fail() and stop() may be called only during the parse.
  handler.parser_ = parser.get();
  handler.error_.reset();
  handler.stopped_ = false;
  XML_SetUserData(parser.get(), &handler);
  XML_SetElementHandler(
      parser.get(),
      [](void* data, const XML_Char* element, const XML_Char** attributes) {
        // The names and attributes point into expat's memory and are valid only during the
        // callback; handlers copy what they keep.
        static_cast<XmlHandler*>(data)->start(split_xml_name(element), XmlAttributes(attributes));
      },
      [](void* data, const XML_Char* element) { static_cast<XmlHandler*>(data)->end(split_xml_name(element)); });
  XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* chars, int length) {
    static_cast<XmlHandler*>(data)->text(std::string_view(chars, static_cast<std::size_t>(length)));
  });
  XML_SetStartDoctypeDeclHandler(parser.get(),
                                 [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
                                   static_cast<XmlHandler*>(data)->fail(SpreadsheetError{"XML with a DTD"});
                                 });
  const SpreadsheetError bad_xml{kBadXmlText + std::string(name)};
  bool parse_failed = false;
  auto streamed = archive.read(name, [&](std::string_view chunk) {
    if (XML_Parse(parser.get(), chunk.data(), static_cast<int>(chunk.size()), XML_FALSE) != XML_STATUS_OK) {
      // Also set after fail() or stop(), because a halted parser answers with an error status.
      // That is why the handler's outcome is checked before this flag.
      parse_failed = true;
      return false;
    }
    return true;
  });
  if (handler.error_) {
    return std::unexpected(*handler.error_);
  }
  if (handler.stopped_) {
    return {};
  }
  if (!streamed) {
    return std::unexpected(std::move(streamed.error()));
  }
  // The empty final call tells expat that the input has ended; a document with unclosed elements
  // is detected only here.
  if (parse_failed || XML_Parse(parser.get(), nullptr, 0, XML_TRUE) != XML_STATUS_OK) {
    return std::unexpected(bad_xml);
  }
  return {};
}

}  // namespace corvane::import_export::spreadsheet
