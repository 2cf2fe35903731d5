// Language packs: parsing, normalising and storing the JSON files that
// translate the interface, and the user's choice of interface language.
//
// Packs live in "<app-data>/locales", one file each. On this platform file
// names are case-sensitive while language tags are not, so a pack's file is
// named after its tag in ASCII lower case ("DE" and "de" both live in
// "de.json"); the pack itself keeps the tag exactly as it was given. Install
// and remove address that lower-case name; the listing shows every ".json"
// file in the folder whatever its name, and reports the name it was read from.
//
// Nothing here takes a lock or touches a database. Functions may be called
// from any thread, but two installs of the same tag at once race on one
// temporary file; the command layer runs them one at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_handle.h"
#include "common/json.h"

namespace corvane::extensions {

// Limits of a pack.
inline constexpr std::size_t kMaxLocalePackBytes = 262'144;
inline constexpr std::size_t kMaxLocaleTagBytes = 12;
inline constexpr std::size_t kMaxUiLanguageBytes = 16;
inline constexpr std::size_t kMaxLocaleNameChars = 60;
inline constexpr std::size_t kMaxLocaleMetaChars = 60;  // version, author
inline constexpr std::size_t kMaxLocaleNamespaces = 64;
inline constexpr std::size_t kMaxNamespaceNameBytes = 64;
inline constexpr std::size_t kMaxKeysPerNamespace = 5'000;
inline constexpr std::size_t kMaxLocaleStringChars = 300;  // a key, a text, a plural form
inline constexpr std::size_t kMaxPluralForms = 8;
inline constexpr std::size_t kMaxListedLocales = 64;

inline constexpr std::string_view kLocalesFolder = "locales";

// Error texts the commands answer.
inline constexpr std::string_view kLocaleTooLarge = "that language file is too large";
inline constexpr std::string_view kLocaleUnreadable = "that is not a language file";
inline constexpr std::string_view kLocaleInvalid = "that language file is not valid";
inline constexpr std::string_view kEnglishBuiltIn = "English is built in and cannot be replaced";
inline constexpr std::string_view kLocalesNotPlainFolder = "the languages folder is not a plain folder";
inline constexpr std::string_view kNotALocaleTag = "that is not a language tag";
inline constexpr std::string_view kLocaleNotInstalled = "that language is not installed";
inline constexpr std::string_view kLocaleNotPlainFile = "that language is not a plain file";
inline constexpr std::string_view kNotAUiLanguageTag = "Not a language tag";

// Plural category ("one", "few", "other", ...) to its text; byte order.
using LocalePlural = std::map<std::string, std::string>;
// A translation: a text, or a plural set. Told apart by JSON type.
using LocaleString = std::variant<std::string, LocalePlural>;
// Key (the source text) to translation; byte order.
using LocaleNamespace = std::map<std::string, LocaleString>;
// Namespace name to its keys; byte order.
using LocaleStrings = std::map<std::string, LocaleNamespace>;

// A pack as it arrives, before any check of its content.
struct RawLocale {
  std::string locale;
  std::string name;
  std::optional<std::string> version;  // JSON null reads as none
  std::optional<std::string> author;
  LocaleStrings strings;
};

// Reads a pack's text: one JSON object (white space around it allowed) with
// the string members `locale` and `name`, the optional string-or-null members
// `version` and `author`, and `strings`, an object of objects whose values are
// strings or objects of strings. Unknown members are ignored; a known member
// given twice, or a value of another JSON type anywhere in `strings`, makes
// the text unreadable. Inside `strings` a repeated key takes the later value.
// None when the text is unreadable.
std::optional<RawLocale> parse_raw_locale(std::string_view text);

// A checked and trimmed pack, as listed and as returned by an install.
struct LocalePack {
  std::string locale;
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> author;
  LocaleStrings strings;
  std::string source;  // the file name the pack is (or was read) stored in
  std::uint64_t dropped_keys = 0;

  // {locale, name, version, author, strings, source, dropped_keys}, in that order.
  json::Value to_json() const;
  // The stored file's content: {locale, name, version, author, strings},
  // indented by two spaces, no final newline.
  std::string stored_text() const;
};

// Whether `text` is 1 to `max_bytes` bytes of ASCII letters, digits and "-".
bool is_language_tag(std::string_view text, std::size_t max_bytes);

// The name of the file that holds the pack tagged `tag`: the tag in ASCII
// lower case followed by ".json". REQUIRES: is_language_tag(tag, 12).
std::string locale_file_name(std::string_view tag);

// Checks the tag and name, trims version and author (dropping them when blank
// or over 60 characters), and keeps the namespaces and keys within the
// limits, counting every key it leaves out. None when the pack is invalid:
// a bad tag or name, or nothing left to keep.
std::optional<LocalePack> normalize_locale_pack(RawLocale raw, std::string source);

// The packs stored in "<app_data_dir>/locales", at most 64, sorted by tag
// (stable). Files that are not plain ".json" files within the size limit, or
// that do not read as valid packs, are left out; a missing folder, a folder
// that is a symbolic link or that resolves outside `app_data_dir` gives an
// empty list. Never fails.
std::vector<LocalePack> list_installed_locales(const std::filesystem::path& app_data_dir);

// Parses, normalises and stores a pack, replacing a stored pack of the same
// tag (in any letter case) in one rename. Creates the locales folder when
// missing. Returns the stored pack, or one of the texts above, or the
// system's error text ("{message} (os error {n})") when the folder, the
// temporary file or the rename fails. A failure leaves an earlier pack intact.
std::expected<LocalePack, std::string> install_locale_file(const std::filesystem::path& app_data_dir,
                                                           std::string_view text);

// Deletes the stored pack of `tag` (its lower-case file name). Errors: the
// texts above, or the system's error text when the delete fails.
std::expected<void, std::string> remove_locale_file(const std::filesystem::path& app_data_dir,
                                                    std::string_view tag);

// Stores the chosen interface language (trimmed) in "<app-data>/ui-language",
// creating the app-data folder when missing; writes nothing when the file
// already holds exactly that tag. Errors: kNotAUiLanguageTag (checked before
// the folder is resolved), the app-data folder's error, or the system's error
// text.
std::expected<void, std::string> set_ui_language(const app::AppHandle& app, std::string_view language);

}  // namespace corvane::extensions
