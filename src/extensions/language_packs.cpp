/*
 * Turns the text of a language file into a checked pack and keeps such packs as files.
 * parse_raw_locale is strict about JSON types and refuses the whole text, then
 * normalize_locale_pack checks the content and drops single entries that break a limit. Listing
 * and installing both go through these two in that order, so a stored file is checked again
 * whenever it is read. The folder and file checks look at links themselves instead of following
 * them. Nothing is cached between calls: the state is on disk.
 */
#include "extensions/language_packs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "common/file_write.h"
#include "common/os_error.h"
#include "common/text.h"
#include "config/config.h"

namespace corvane::extensions {
namespace {

namespace fs = std::filesystem;

// Characters are Unicode scalar values. Every text here came through the JSON
// reader, so it is well-formed UTF-8 and counting the bytes that start a
// sequence counts the characters.
std::size_t char_count(std::string_view text) {
  // Bytes of the form 10xxxxxx continue a sequence and are not counted, so "é" (C3 A9) counts as
  // one.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The allowed characters are all ASCII, so the byte limit is also a character limit.
// "notes.list-2" passes, "Notes" fails on its capital.
bool is_namespace_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNamespaceNameBytes) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

// Unusable version or author text turns into none and does not reject the pack. The length is
// measured after trimming, so outer white space does not count.
std::optional<std::string> trimmed_meta(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view t = common::trim(*value);
  if (t.empty() || char_count(t) > kMaxLocaleMetaChars) return std::nullopt;
  return std::string(t);
}

// A plural set is kept or dropped as a whole: one form that is too long loses the other forms too.
// The names of the forms are not checked.
bool keep_value(const LocaleString& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    return char_count(*text) <= kMaxLocaleStringChars;
  }
  const auto& plural = std::get<LocalePlural>(value);
  if (plural.empty() || plural.size() > kMaxPluralForms) return false;
  return std::all_of(plural.begin(), plural.end(),
                     [](const auto& form) { return char_count(form.second) <= kMaxLocaleStringChars; });
}

// ---------------------------------------------------------------- reading

// Fills `out` and answers true, or answers false for a value that is neither a
// text nor an object of texts. (An out-parameter: g++ 12 at -O3 warns falsely
// on an optional holding this variant.)
bool read_locale_string(const json::Value& v, LocaleString& out) {
  if (v.is_string()) {
    out = v.as_string();
    return true;
  }
  if (!v.is_object()) return false;
  LocalePlural plural;
  for (const auto& [form, text] : v.as_object()) {
    if (!text.is_string()) return false;
    // The later of two equal form names wins; a plain insert would keep the first.
    plural.insert_or_assign(form, text.as_string());
  }
  out = std::move(plural);
  return true;
}

// One value of the wrong type refuses everything, in contrast to normalize_locale_pack, which
// leaves out single keys.
std::optional<LocaleStrings> read_strings(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  LocaleStrings strings;
  for (const auto& [ns_name, ns_value] : v.as_object()) {
    if (!ns_value.is_object()) return std::nullopt;
    LocaleNamespace ns;
    for (const auto& [key, value] : ns_value.as_object()) {
      LocaleString s;
      if (!read_locale_string(value, s)) return std::nullopt;
      ns.insert_or_assign(key, std::move(s));
    }
    // A repeated namespace replaces the earlier one whole.
    strings.insert_or_assign(ns_name, std::move(ns));
  }
  return strings;
}

// The outer optional tells whether the type was acceptable, the inner one whether there is a text:
// null gives a filled outer with an empty inner, a number gives an empty outer.
std::optional<std::optional<std::string>> read_optional_text(const json::Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return std::nullopt;
  return std::optional<std::string>(v.as_string());
}

// ---------------------------------------------------------------- writing

json::Value strings_json(const LocaleStrings& strings) {
  // The maps hold each key once, so members can be appended without looking for an earlier one.
  json::Object out;
  out.reserve(strings.size());
  for (const auto& [ns_name, ns] : strings) {
    json::Object keys;
    keys.reserve(ns.size());
    for (const auto& [key, value] : ns) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        keys.push_back(key, json::Value(*text));
      } else {
        json::Object forms;
        for (const auto& [form, text_of_form] : std::get<LocalePlural>(value)) {
          forms.push_back(form, json::Value(text_of_form));
        }
        keys.push_back(key, json::Value(std::move(forms)));
      }
    }
    out.push_back(ns_name, json::Value(std::move(keys)));
  }
  return json::Value(std::move(out));
}

// Shared by to_json and stored_text, so that a listed pack and its file agree on these members. A
// missing version or author is written as null, which read_optional_text reads back as none.
json::Object stored_members(const LocalePack& pack) {
  json::Value version = pack.version ? json::Value(*pack.version) : json::Value(nullptr);
  json::Value author = pack.author ? json::Value(*pack.author) : json::Value(nullptr);
  return json::Object{{"locale", json::Value(pack.locale)},
                      {"name", json::Value(pack.name)},
                      {"version", std::move(version)},
                      {"author", std::move(author)},
                      {"strings", strings_json(pack.strings)}};
}

// File names are bytes; a name that is not UTF-8 is shown with U+FFFD for
// each maximal ill-formed subsequence, as the Unicode standard recommends.
std::string lossy_text(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    unsigned char b = byte(i);
    std::size_t need = 0;
    // The bounds apply to the second byte only. They shut out overlong forms (after E0 and F0),
    // surrogates (after ED) and values above U+10FFFF (after F4); later bytes may be anything from
    // 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // Bytes that cannot start a sequence: a stray continuation byte, C0, C1, and F5 upwards.
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t got = 0;
    while (got < need && j < bytes.size()) {
      unsigned char c = byte(j);
      unsigned char l = got == 0 ? lo : 0x80, h = got == 0 ? hi : 0xBF;
      if (c < l || c > h) break;
      ++j;
      ++got;
    }
    if (got == need) {
      out.append(bytes.substr(i, j - i));
    } else {
      out.append(kReplacement);
    }
    // Goes on at the byte that broke the sequence, so that it is not swallowed: E2 82 41 gives one
    // U+FFFD and then "A". `j` is at least `i + 1`, so the loop always advances.
    i = j;
  }
  return out;
}

// The text after the last "."; a name whose only "." is its first byte has none.
std::string_view extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Whether `inner` lies inside `outer`, compared by whole path components.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  // Comparing components keeps "/data/app-old" from counting as inside "/data/app", which a text
  // prefix test would accept. Equal paths count as inside.
  auto [outer_end, inner_it] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outer_end == outer.end();
}

// Reads a file of at most `limit` bytes; none when it cannot be read or is larger.
std::optional<std::string> read_capped(const fs::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Asks for one byte more than allowed: if that byte arrives, the file is too large. A shorter
  // file ends in the stream's fail state, which is why only bad() is tested after the read.
  std::string content(limit + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) return std::nullopt;
  auto got = static_cast<std::size_t>(in.gcount());
  if (got > limit) return std::nullopt;
  content.resize(got);
  return content;
}

}  // namespace

// ---------------------------------------------------------------- public

bool is_language_tag(std::string_view text, std::size_t max_bytes) {
  if (text.empty() || text.size() > max_bytes) return false;
  // Neither "." nor "/" passes, so a file name built from an accepted tag stays a single path
  // component.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string locale_file_name(std::string_view tag) { return common::ascii_lower(tag) + ".json"; }

std::optional<RawLocale> parse_raw_locale(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  RawLocale raw;
  bool seen_locale = false, seen_name = false, seen_version = false, seen_author = false,
       seen_strings = false;
  // Marks a known member as seen; a second sighting is a parse error.
  auto first_time = [](bool& seen) { return !std::exchange(seen, true); };
  for (const auto& [key, value] : parsed->as_object()) {
    if (key == "locale") {
      if (!first_time(seen_locale) || !value.is_string()) return std::nullopt;
      raw.locale = value.as_string();
    } else if (key == "name") {
      if (!first_time(seen_name) || !value.is_string()) return std::nullopt;
      raw.name = value.as_string();
    } else if (key == "version" || key == "author") {
      bool& seen = key == "version" ? seen_version : seen_author;
      auto v = read_optional_text(value);
      if (!first_time(seen) || !v) return std::nullopt;
      (key == "version" ? raw.version : raw.author) = std::move(*v);
    } else if (key == "strings") {
      auto s = read_strings(value);
      if (!first_time(seen_strings) || !s) return std::nullopt;
      raw.strings = std::move(*s);
    }
  }
  // Version and author may be missing altogether; the other three members must have appeared.
  if (!seen_locale || !seen_name || !seen_strings) return std::nullopt;
  return raw;
}

std::optional<LocalePack> normalize_locale_pack(RawLocale raw, std::string source) {
  LocalePack pack;
  pack.version = trimmed_meta(raw.version);
  pack.author = trimmed_meta(raw.author);
  if (!is_language_tag(raw.locale, kMaxLocaleTagBytes)) return std::nullopt;
  if (raw.name.empty() || char_count(raw.name) > kMaxLocaleNameChars) return std::nullopt;

  std::uint64_t dropped = 0;
  for (auto& [ns_name, ns] : raw.strings) {
    // The limit counts namespaces already kept, in byte order of their names. One that is refused
    // adds all its keys to the count, so a badly named namespace with 12 keys adds 12.
    if (pack.strings.size() >= kMaxLocaleNamespaces || !is_namespace_name(ns_name)) {
      dropped += ns.size();
      continue;
    }
    LocaleNamespace kept;
    for (auto& [key, value] : ns) {
      // Refused keys take up no room: the limit is compared with the keys kept so far, and once it
      // is reached the rest, in byte order, are counted as dropped.
      if (kept.size() >= kMaxKeysPerNamespace || key.empty() || char_count(key) > kMaxLocaleStringChars ||
          !keep_value(value)) {
        ++dropped;
        continue;
      }
      // The source map is walked in ascending order, so the end is the right place for each new
      // key and the hint saves a search. Map keys are const and are copied; the value is moved.
      kept.emplace_hint(kept.end(), key, std::move(value));
    }
    // A namespace left empty is not stored and does not count toward the namespace limit.
    if (!kept.empty()) pack.strings.emplace_hint(pack.strings.end(), ns_name, std::move(kept));
  }
  if (pack.strings.empty()) return std::nullopt;

  pack.locale = std::move(raw.locale);
  pack.name = std::move(raw.name);
  pack.source = std::move(source);
  pack.dropped_keys = dropped;
  return pack;
}

json::Value LocalePack::to_json() const {
  json::Object out = stored_members(*this);
  out.push_back("source", json::Value(source));
  out.push_back("dropped_keys", json::Value(dropped_keys));
  return json::Value(std::move(out));
}

std::string LocalePack::stored_text() const {
  // Sorting stays off so that the members keep the order set in stored_members; namespaces and
  // keys come sorted from their maps anyway.
  return json::write(json::Value(stored_members(*this)), {.pretty = true, .sort_keys = false});
}

std::vector<LocalePack> list_installed_locales(const fs::path& app_data_dir) {
  std::vector<LocalePack> packs;
  const fs::path locales = app_data_dir / kLocalesFolder;
  std::error_code ec;
  // symlink_status describes a link itself; status would follow it and report the folder behind
  // it.
  fs::file_status st = fs::symlink_status(locales, ec);
  if (ec || fs::is_symlink(st) || !fs::is_directory(st)) return packs;

  fs::path canonical_locales = fs::canonical(locales, ec);
  if (ec) return packs;
  // Both paths are resolved before they are compared, so a link higher up in the path of the
  // app-data folder changes both sides alike and does not hide the packs.
  fs::path canonical_home = fs::canonical(app_data_dir, ec);
  if (ec || !lies_inside(canonical_locales, canonical_home)) return packs;

  fs::directory_iterator it(locales, ec);
  if (ec) return packs;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // The limit counts accepted packs, not files looked at. Directory order is unspecified and
    // sorting comes afterwards, so with more packs than the limit, which ones are listed does not
    // depend on their tags.
    if (ec || packs.size() >= kMaxListedLocales) break;
    const fs::directory_entry& entry = *it;
    std::error_code entry_ec;
    fs::file_status entry_st = entry.symlink_status(entry_ec);
    // Only regular files are read: folders, links, FIFOs and devices never.
    if (entry_ec || !fs::is_regular_file(entry_st)) continue;
    std::string name = entry.path().filename().string();
    // The match is exact, so "DE.JSON" is left out, as is a temporary file such as ".de.tmp" that
    // an interrupted install left behind.
    if (extension_of(name) != "json") continue;
    std::uintmax_t size = entry.file_size(entry_ec);
    // Spares reading a file that is plainly too large. read_capped applies the limit again, since
    // the file may grow in between.
    if (entry_ec || size > kMaxLocalePackBytes) continue;

    auto text = read_capped(entry.path(), kMaxLocalePackBytes);
    if (!text) continue;
    auto raw = parse_raw_locale(*text);
    if (!raw) continue;
    // The name becomes the pack's `source`, which to_json puts into JSON text, so it has to be
    // valid UTF-8.
    auto pack = normalize_locale_pack(std::move(*raw), lossy_text(name));
    if (pack) packs.push_back(std::move(*pack));
  }
  // Tags compare by bytes, so "DE" comes before "de". Equal tags keep the order in which the
  // folder gave them.
  std::stable_sort(packs.begin(), packs.end(),
                   [](const LocalePack& a, const LocalePack& b) { return a.locale < b.locale; });
  return packs;
}

std::expected<LocalePack, std::string> install_locale_file(const fs::path& app_data_dir,
                                                           std::string_view text) {
  if (text.size() > kMaxLocalePackBytes) return std::unexpected(std::string(kLocaleTooLarge));
  auto raw = parse_raw_locale(text);
  if (!raw) return std::unexpected(std::string(kLocaleUnreadable));
  // The file name can only be made once normalising has checked the tag.
  auto pack = normalize_locale_pack(std::move(*raw), "");
  if (!pack) return std::unexpected(std::string(kLocaleInvalid));
  const std::string lower = common::ascii_lower(pack->locale);
  // The comparison uses the lower-case tag, so "EN" is refused too, while "en-GB" is a different
  // tag and passes.
  if (lower == "en") return std::unexpected(std::string(kEnglishBuiltIn));
  pack->source = locale_file_name(pack->locale);
  // What is stored is written anew from the checked pack, not copied from `text`, so unknown
  // members and dropped keys do not reach the file.
  const std::string bytes = pack->stored_text();

  const fs::path locales = app_data_dir / kLocalesFolder;
  std::error_code ec;
  fs::file_status st = fs::symlink_status(locales, ec);
  // A status that cannot be read is handled like a missing folder: create_directories then either
  // succeeds or supplies the system's error.
  if (ec || st.type() == fs::file_type::not_found) {
    std::error_code create_ec;
    fs::create_directories(locales, create_ec);
    if (create_ec) return std::unexpected(common::os_error_text(create_ec));
  } else if (fs::is_symlink(st) || !fs::is_directory(st)) {
    return std::unexpected(std::string(kLocalesNotPlainFolder));
  }

  // The temporary file lies in the same folder as the target, so the rename stays within one file
  // system and swaps the file in one step; a reader sees the old pack or the new one, not half of
  // one. For "DE" the name is ".de.tmp".
  const fs::path temp = locales / ("." + lower + ".tmp");
  // A link planted at the temporary name must not redirect the write outside
  // the folder.
  if (auto w = common::write_file(temp, bytes, {.no_follow = true}); !w) return std::unexpected(w.error());
  if (::rename(temp.c_str(), (locales / pack->source).c_str()) != 0) {
    return std::unexpected(common::os_error_text(errno));
  }
  return std::move(*pack);
}

std::expected<void, std::string> remove_locale_file(const fs::path& app_data_dir, std::string_view tag) {
  // Checked before a path is built from the tag, so a text like "../x" goes no further.
  if (!is_language_tag(tag, kMaxLocaleTagBytes)) return std::unexpected(std::string(kNotALocaleTag));
  const fs::path file = app_data_dir / kLocalesFolder / locale_file_name(tag);
  std::error_code ec;
  fs::file_status st = fs::symlink_status(file, ec);
  // The status is that of the entry itself, so a link whose target is gone still exists here and
  // gets the answer of the next line, not "not installed".
  if (ec || !fs::exists(st)) return std::unexpected(std::string(kLocaleNotInstalled));
  if (fs::is_symlink(st) || fs::is_directory(st)) return std::unexpected(std::string(kLocaleNotPlainFile));
  if (::unlink(file.c_str()) != 0) return std::unexpected(common::os_error_text(errno));
  return {};
}

std::expected<void, std::string> set_ui_language(const app::AppHandle& app, std::string_view language) {
  std::string_view tag = common::trim(language);
  // Trimming comes first, so " de " is accepted as "de". The limit here is 16 bytes, above the 12
  // that a pack's tag may have.
  if (!is_language_tag(tag, kMaxUiLanguageBytes)) return std::unexpected(std::string(kNotAUiLanguageTag));
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(common::os_error_text(ec));

  // The start-up reader (config::read_ui_language) reads the same file: the
  // tag's bytes alone, which it trims and checks again.
  const fs::path file = *dir / config::kUiLanguageFile;
  // The comparison is exact, so a file holding "de" and a line break is rewritten as "de". A
  // missing, unreadable or oversized file gives none and is written as well.
  if (auto current = read_capped(file, kMaxUiLanguageBytes); current && *current == tag) return {};
  return common::write_file(file, tag);
}

}  // namespace corvane::extensions
