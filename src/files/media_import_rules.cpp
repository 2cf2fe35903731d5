// The pure rules of the URL image import: host patterns, public addresses,
// image signatures, the plugin's declared permissions and the URL checks.
#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "common/text.h"
#include "files/media_import.h"

namespace corvane::files::media_import {
namespace {

constexpr std::size_t kMaxHostLength = 253;
constexpr std::size_t kMaxLabelLength = 63;
constexpr std::string_view kWildcard = "*.";

bool is_label_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// The emptiness test has to come first, since front() and back() are undefined on an empty view.
bool is_valid_label(std::string_view label) {
  return !label.empty() && label.size() <= kMaxLabelLength && std::ranges::all_of(label, is_label_char) &&
         label.front() != '-' && label.back() != '-';
}

// A pattern in its matching form: trimmed and lower-cased.
std::string normalise_pattern(std::string_view declared) { return common::ascii_lower(common::trim(declared)); }

// `pattern` must already be in its matching form, because the validity check refuses upper-case
// letters. A malformed pattern matches nothing at all, even a host spelled exactly like it.
bool pattern_matches(std::string_view host, std::string_view pattern) {
  if (!is_valid_host_pattern(pattern)) {
    return false;
  }
  if (!pattern.starts_with(kWildcard)) {
    return host == pattern;
  }
  const std::string_view suffix = pattern.substr(kWildcard.size());
  // "*.example.com" has 13 characters and its suffix 11. "example.com" (11) fails the length test,
  // which also keeps the index from wrapping; "a.example.com" (13) has its dot at 13 - 11 - 1 = 1
  // and matches. "badexample.com" has a "d" at that place and is refused, while a deeper
  // "a.b.example.com" matches too.
  return host.size() >= pattern.size() && host.ends_with(suffix) && host[host.size() - suffix.size() - 1] == '.';
}

// An IPv4 network: the first address and the prefix length.
struct V4Range {
  // The bits after the prefix must be zero, or the comparison in in_v4_range could never succeed.
  std::uint32_t first;
  int prefix;
};

// Puts the first octet in the top byte, the layout to_uint() gives: v4(10, 0, 0, 0) is 0x0a000000.
// Each argument must be 0 to 255, as nothing is masked off.
constexpr std::uint32_t v4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  constexpr int kOctet = 8;
  return (a << (3 * kOctet)) | (b << (2 * kOctet)) | (c << kOctet) | d;
}

constexpr std::array<V4Range, 13> kNonPublicV4 = {{
    {v4(0, 0, 0, 0), 8},
    {v4(10, 0, 0, 0), 8},
    {v4(100, 64, 0, 0), 10},
    {v4(127, 0, 0, 0), 8},
    {v4(169, 254, 0, 0), 16},
    {v4(172, 16, 0, 0), 12},
    {v4(192, 0, 2, 0), 24},
    {v4(192, 168, 0, 0), 16},
    {v4(198, 18, 0, 0), 15},
    {v4(198, 51, 100, 0), 24},
    {v4(203, 0, 113, 0), 24},
    {v4(224, 0, 0, 0), 4},
    {v4(240, 0, 0, 0), 4},
}};

constexpr int kV4Bits = 32;

bool in_v4_range(std::uint32_t address, const V4Range& range) {
  const std::uint32_t mask = ~std::uint32_t{0} << (kV4Bits - range.prefix);
  return (address & mask) == range.first;
}

bool is_public_v4(const boost::asio::ip::address_v4& address) {
  const std::uint32_t bits = address.to_uint();
  return std::ranges::none_of(kNonPublicV4, [bits](const V4Range& r) { return in_v4_range(bits, r); });
}

// An IPv6 network given by its leading bytes and the prefix length in bits.
struct V6Range {
  // Four bytes serve prefixes up to 32 bits; a longer one would make in_v6_range index past the
  // array.
  std::array<std::uint8_t, 4> lead;
  int prefix;
};

constexpr std::array<V6Range, 6> kNonPublicV6 = {{
    {{0xff, 0x00, 0, 0}, 8},
    {{0xfc, 0x00, 0, 0}, 7},
    {{0xfe, 0x80, 0, 0}, 10},
    {{0xfe, 0xc0, 0, 0}, 10},
    {{0x00, 0x64, 0xff, 0x9b}, 32},
    {{0x20, 0x01, 0x0d, 0xb8}, 32},
}};

bool in_v6_range(const boost::asio::ip::address_v6::bytes_type& bytes, const V6Range& range) {
  constexpr int kByteBits = 8;
  for (int bit = 0; bit < range.prefix; bit += kByteBits) {
    // The last byte may count only in part. For fe80::/10 the second byte takes 2 bits with mask
    // 0xc0, so 0xbf there still matches, as 0xbf & 0xc0 is 0x80.
    const int take = std::min(kByteBits, range.prefix - bit);
    const auto mask = static_cast<std::uint8_t>(0xff << (kByteBits - take));
    const auto index = static_cast<std::size_t>(bit / kByteBits);
    if ((bytes[index] & mask) != (range.lead[index] & mask)) {
      return false;
    }
  }
  return true;
}

bool is_public_v6(const boost::asio::ip::address_v6& address) {
  // This must precede the zero-bytes test below: a mapped address begins with ten zero bytes, so
  // every one would be refused there, public or not.
  if (address.is_v4_mapped()) {
    return is_public_v4(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address));
  }
  const auto bytes = address.to_bytes();
  // Refuses every remaining address whose first 16 bits are zero, which takes in :: and ::1, so
  // the table needs no rows for them.
  if (bytes[0] == 0 && bytes[1] == 0) {
    return false;
  }
  return std::ranges::none_of(kNonPublicV6, [&bytes](const V6Range& r) { return in_v6_range(bytes, r); });
}

// The string elements of the array under `key`; empty when it is missing or
// not an array.
std::vector<std::string> string_elements(const json::Value& manifest, std::string_view key) {
  // A missing key, a value of another type and an array without strings look alike to the caller,
  // and each ends in a refusal there.
  std::vector<std::string> out;
  const json::Value* value = manifest.find(key);
  if (value == nullptr || !value->is_array()) {
    return out;
  }
  for (const auto& element : value->as_array()) {
    if (element.is_string()) {
      out.push_back(element.as_string());
    }
  }
  return out;
}

}  // namespace

bool is_valid_host_pattern(std::string_view pattern) {
  if (pattern.starts_with(kWildcard)) {
    pattern.remove_prefix(kWildcard.size());
  }
  // The limit is counted without the "*.", which has been removed by now.
  if (pattern.size() > kMaxHostLength) {
    return false;
  }
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  // Empty pieces are kept on purpose: "a..b" gives "a", "", "b", and "a.com." ends in "", so
  // is_valid_label turns both down. An empty pattern gives one empty label and fails the count.
  while (true) {
    const auto dot = pattern.find('.', start);
    labels.push_back(pattern.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  if (labels.size() < 2 || !std::ranges::all_of(labels, is_valid_label)) {
    return false;
  }
  return !std::ranges::all_of(labels.back(), [](char c) { return c >= '0' && c <= '9'; });
}

bool host_is_declared(std::string_view host, const std::vector<std::string>& patterns) {
  return std::ranges::any_of(patterns,
                             [host](const std::string& p) { return pattern_matches(host, normalise_pattern(p)); });
}

bool is_public_address(const Address& address) {
  return address.is_v4() ? is_public_v4(address.to_v4()) : is_public_v6(address.to_v6());
}

std::optional<std::string_view> extension_for_content_type(std::string_view bytes) {
  constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
  constexpr std::string_view kJpeg("\xff\xd8\xff", 3);
  constexpr std::size_t kWebpMin = 13;
  constexpr std::size_t kWebpTagAt = 8;
  if (bytes.starts_with(kPng)) {
    return "png";
  }
  if (bytes.starts_with(kJpeg)) {
    return "jpg";
  }
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
    return "gif";
  }
  // The tags and the four bytes between them, which are not examined, make 12 bytes; at least one
  // more must follow. Testing the size first also keeps substr from throwing on short input.
  if (bytes.size() >= kWebpMin && bytes.starts_with("RIFF") && bytes.substr(kWebpTagAt, 4) == "WEBP") {
    return "webp";
  }
  return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> check_plugin_network_permission(const json::Value& manifest) {
  const auto permissions = string_elements(manifest, "permissions");
  // The order decides the error: a manifest lacking both permissions is told about "network".
  for (const std::string_view needed : {"network", "media.write"}) {
    if (std::ranges::find(permissions, needed) == permissions.end()) {
      return std::unexpected(fmt::format("plugin lacks permission {}", needed));
    }
  }
  auto hosts = string_elements(manifest, "networkHosts");
  if (hosts.empty()) {
    return std::unexpected(std::string("plugin declares no networkHosts"));
  }
  // The patterns are returned as declared, without a validity check. A list of only malformed ones
  // passes here, and check_image_url then refuses every host.
  return hosts;
}

std::expected<std::string, std::string> check_image_url(const boost::urls::url_view& url,
                                                        const std::vector<std::string>& patterns) {
  const std::string scheme = common::ascii_lower(url.scheme());
  if (scheme != "https") {
    return std::unexpected(fmt::format("only https:// images can be imported, not {}", scheme));
  }
  if (!url.user().empty() || url.has_password()) {
    return std::unexpected(std::string("image URLs may not carry credentials"));
  }
  if (!url.has_authority() || url.encoded_host().empty()) {
    return std::unexpected(std::string("image URL has no host"));
  }
  if (url.host_type() != boost::urls::host_type::name) {
    return std::unexpected(std::string("image URLs must name a host, not an IP address"));
  }
  std::string host = common::ascii_lower(url.host());
  // A valid pattern cannot end in a dot, so "example.com." could match only once stripped. A host
  // of nothing but dots becomes empty, which no valid pattern matches.
  while (!host.empty() && host.back() == '.') {
    host.pop_back();
  }
  if (!host_is_declared(host, patterns)) {
    return std::unexpected(fmt::format("{} is not in this plugin's declared networkHosts", host));
  }
  return host;
}

}  // namespace corvane::files::media_import
