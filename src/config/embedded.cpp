/*
 * Serves the embedded interface files: a request path is decoded, normalised to a table key and
 * tried under several names until one decompresses. The content type is then worked out from the
 * bytes and the requested path, and HTML files also get a policy that carries their script hashes.
 * Both table lookups are binary searches and depend on the sorted order that the table promises.
 * Entries stay compressed in static memory, so each successful read returns a newly allocated
 * copy.
 */
#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "common/text.h"
#include "config/config.h"

namespace corvane::config {
namespace {

// Size of one output chunk, not a limit on the file; larger files take several rounds.
constexpr std::size_t kDecodeBuffer = 4096;

const EmbeddedEntry* find_entry(const EmbeddedTable& table, std::string_view key) {
  auto it = std::lower_bound(table.files.begin(), table.files.end(), key,
                             [](const EmbeddedEntry& e, std::string_view k) { return e.path < k; });
  // The lower bound is the first path not less than the key, so it may be a different, later path
  // and has to be compared.
  if (it == table.files.end() || it->path != key) {
    return nullptr;
  }
  return &*it;
}

// Undecodable escapes stay as they are: the lookup then simply finds nothing.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the text, so a cut-off escape such as "%4" at the end is copied
    // as it is.
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = common::hex_digit_value(in[i + 1]);
      int lo = common::hex_digit_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, a slash. Decoding happens before key_of, so such a slash
        // separates segments like a literal one.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// "/" followed by the non-empty segments of `path`, joined by "/".
std::string key_of(std::string_view path) {
  std::string key;
  std::size_t pos = 0;
  // Empty segments are dropped, so "//a//b/" becomes "/a/b". Each round moves past a slash or past
  // the end, which ends the loop.
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    if (end > pos) {
      key += '/';
      key.append(path.substr(pos, end - pos));
    }
    pos = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  // Only `text` is converted, so `prefix` must already be in upper case.
  return common::ascii_upper(text.substr(0, prefix.size())) == prefix;
}

// The HTML signatures of the MIME-sniffing rules: after leading white space,
// one of these (case-insensitive) followed by a space or ">".
bool looks_like_html(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' ||
                              bytes[i] == '\r' || bytes[i] == '\f')) {
    ++i;
  }
  std::string_view rest = bytes.substr(i);
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  for (std::string_view tag : kTags) {
    // The byte after the tag keeps short tags from matching longer names: "<BODY>" fails at "<B",
    // because "O" follows, and matches later at "<BODY".
    if (starts_with_ci(rest, tag) && rest.size() > tag.size() &&
        (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) {
      return true;
    }
  }
  return false;
}

struct Signature {
  std::size_t offset;
  std::string_view bytes;
  std::string_view mime;
};

// WebP needs two marks: "RIFF" at 0 and "WEBP" at 8.
constexpr std::array<Signature, 10> kSignatures = {{
    {0, "\x89PNG\r\n\x1a\n", "image/png"},
    {0, "\xff\xd8\xff", "image/jpeg"},
    {0, "GIF87a", "image/gif"},
    {0, "GIF89a", "image/gif"},
    {8, "WEBP", "image/webp"},
    {0, "\x1a\x45\xdf\xa3", "video/webm"},
    {0, "wOFF", "font/woff"},
    {0, "wOF2", "font/woff2"},
    {0, std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
    {0, "%PDF-", "application/pdf"},
}};

std::optional<std::string_view> sniff(std::string_view b) {
  for (const Signature& sig : kSignatures) {
    bool at = b.size() >= sig.offset + sig.bytes.size() && b.substr(sig.offset, sig.bytes.size()) == sig.bytes;
    // Offset 8 occurs only in the WebP row, so it serves as the sign that "RIFF" must be checked
    // too. Another row with that offset would inherit the condition.
    if (at && (sig.offset != 8 || b.starts_with("RIFF"))) {
      return sig.mime;
    }
  }
  if (looks_like_html(b)) {
    return "text/html";
  }
  return std::nullopt;
}

}  // namespace

std::string embedded_mime(std::string_view requested_path, std::string_view bytes) {
  // For ".svg" the signatures are skipped, so an SVG that starts with an HTML-like mark such as
  // "<!-- " still gets its own type.
  if (!requested_path.ends_with(".svg")) {
    if (auto sniffed = sniff(bytes)) {
      return std::string(*sniffed);
    }
  }
  std::size_t dot = requested_path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : requested_path.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kByExtension = {{
      {"html", "text/html"}, {"js", "text/javascript"}, {"css", "text/css"}, {"svg", "image/svg+xml"}}};
  for (const auto& [e, mime] : kByExtension) {
    if (e == ext) {
      return std::string(mime);
    }
  }
  return "text/html";
}

std::optional<std::string> read_embedded(const EmbeddedTable& table, std::string_view key) {
  const EmbeddedEntry* entry = find_entry(table, key);
  if (entry == nullptr) {
    return std::nullopt;
  }
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(entry->data.size());
  std::array<std::uint8_t, kDecodeBuffer> buffer;
  const std::uint8_t* next_in = entry->data.data();
  std::size_t avail_in = entry->data.size();
  // Set so that the loop runs at least once; the decoder replaces it on each call.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = buffer.data();
    std::size_t avail_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // The decoder lowers avail_out by what it wrote, so the difference is the number of fresh
    // bytes, including those of the final round.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
  }
  // A stream that stops early (NEEDS_MORE_INPUT with nothing left) or carries
  // bytes after its end is as good as missing.
  bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  // Released before either return below, since nothing else frees the decoder state.
  BrotliDecoderDestroyInstance(state);
  if (!ok) {
    return std::nullopt;
  }
  return out;
}

std::vector<std::string_view> page_script_hashes(const EmbeddedTable& table, std::string_view page) {
  std::vector<std::string_view> hashes(table.script_hashes.begin(), table.script_hashes.end());
  auto it = std::lower_bound(table.page_hashes.begin(), table.page_hashes.end(), page,
                             [](const PageHashes& p, std::string_view k) { return p.page < k; });
  if (it != table.page_hashes.end() && it->page == page) {
    hashes.insert(hashes.end(), it->hashes.begin(), it->hashes.end());
  }
  return hashes;
}

std::optional<EmbeddedFile> lookup_embedded(const EmbeddedTable& table, std::string_view request_path) {
  std::string_view trimmed = request_path;
  // Removes one trailing slash only, which turns "/" into the empty path that stands for the main
  // page.
  if (trimmed.ends_with('/')) {
    trimmed.remove_suffix(1);
  }
  std::string path = percent_decode(trimmed);
  std::string key = path.empty() ? std::string("/index.html") : key_of(path);
  // For "/about" these are "/about", "/about.html", "/about/index.html" and "/index.html". The
  // last makes an unknown path fall back to the main page.
  const std::array<std::string, 4> candidates = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates) {
    std::optional<std::string> bytes = read_embedded(table, candidate);
    if (!bytes) {
      continue;
    }
    EmbeddedFile file;
    file.path = candidate;
    // The type follows the requested path, whereas the policy below follows the file that
    // answered. When "/about" is answered by "/about.html", the path has no extension, so the type
    // comes from the bytes or the HTML default.
    file.mime = embedded_mime(path, *bytes);
    if (candidate.ends_with(".html")) {
      file.csp = served_policy(page_script_hashes(table, candidate));
    }
    // Moved only after embedded_mime has inspected the bytes.
    file.bytes = std::move(*bytes);
    return file;
  }
  return std::nullopt;
}

}  // namespace corvane::config
