// Event-driven XML reading of an archive entry with expat, namespaces
// resolved. Documents declaring a DTD are refused, so no entity expands.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "import_export/spreadsheet/spreadsheet_reader.h"
#include "import_export/spreadsheet/zip_archive.h"

namespace corvane::import_export::spreadsheet {

inline constexpr const char* kBadXmlText = "damaged XML in ";

// An element or attribute name: its namespace URI (empty for none) and local part.
struct XmlName {
  std::string_view ns;
  std::string_view local;
  bool is(std::string_view want_ns, std::string_view want_local) const {
    return local == want_local && ns == want_ns;
  }
};

// An element's attributes, as expat hands them over (name, value pairs).
class XmlAttributes {
 public:
  explicit XmlAttributes(const char** pairs) : pairs_(pairs) {}
  // The value of the attribute `local` in namespace `ns`, if present.
  std::optional<std::string_view> get(std::string_view ns, std::string_view local) const;
  // The value of the first attribute named `local` in any namespace but none.
  std::optional<std::string_view> get_namespaced(std::string_view local) const;

 private:
  const char** pairs_;
};

// Splits a name as the parser reports it.
XmlName split_xml_name(const char* name);

// Receives the events of one document. A handler that meets content it
// cannot accept calls fail(); parsing stops and that error is the answer.
// stop() ends parsing early without an error.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start(XmlName name, const XmlAttributes& attributes) = 0;
  virtual void end(XmlName name) = 0;
  virtual void text(std::string_view chars) = 0;

  void fail(SpreadsheetError error);
  void stop();

 private:
  friend std::expected<void, SpreadsheetError> parse_xml_entry(ZipArchive&, std::string_view, XmlHandler&);
  void* parser_ = nullptr;
  std::optional<SpreadsheetError> error_;
  bool stopped_ = false;
};

// Parses the archive entry `name` through `handler`. Errors: the archive's,
// the handler's, "damaged XML in {name}".
std::expected<void, SpreadsheetError> parse_xml_entry(ZipArchive& archive, std::string_view name,
                                                      XmlHandler& handler);

}  // namespace corvane::import_export::spreadsheet
