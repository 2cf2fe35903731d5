/*
 * Turns the content of a small file into a language tag and appends it to the browser's argument
 * string. read_ui_language loads the bytes and passes them to accepted_language_tag;
 * browser_arguments adds its tag unchecked, so the tag has to be validated first.
 */
#include <fstream>
#include <iterator>

#include "common/text.h"
#include "config/config.h"

namespace corvane::config {
namespace {

constexpr std::size_t kMaxTagBytes = 16;

bool is_tag_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::optional<std::string> accepted_language_tag(std::string_view file_content) {
  if (!common::is_valid_utf8(file_content)) {
    return std::nullopt;
  }
  std::string_view tag = common::trim(file_content);
  if (tag.empty() || tag.size() > kMaxTagBytes) {
    return std::nullopt;
  }
  // With spaces and quotes refused, a tag cannot add a further switch to the argument string.
  for (char c : tag) {
    if (!is_tag_char(c)) {
      return std::nullopt;
    }
  }
  // The match is exact: "en" becomes "en-US", while "EN" and "en-GB" pass unchanged.
  if (tag == "en") {
    return std::string("en-US");
  }
  return std::string(tag);
}

std::optional<std::string> read_ui_language(const std::filesystem::path& app_data_dir) {
  std::ifstream in(app_data_dir / kUiLanguageFile, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::nullopt;
  }
  return accepted_language_tag(content);
}

std::string browser_arguments(std::optional<std::string_view> inherited, std::string_view tag) {
  // Inherited arguments replace the defaults instead of extending them.
  std::string value = inherited && common::is_valid_utf8(*inherited) ? std::string(*inherited)
                                                                     : std::string(kDefaultBrowserArguments);
  value.append(" --accept-lang=").append(tag);
  return value;
}

}  // namespace corvane::config
