/*
 * Turns JSON text into one of three write requests, and converts write events to and from JSON
 * text. Both kinds of record pass through one routine that parses the text, hands an object or an
 * array to the matching reader and finally checks what follows. A request's tag picks a row of the
 * variant table, and that row drives the field checks. Checked fields are held as pointers into
 * the parsed document, from which the result is copied while that document is still alive. The
 * first error found ends the reading and is returned as display text.
 */
#include "mcp/write_request.h"

#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace corvane::mcp {
namespace {

using json::Error;
using json::Layout;
using json::Value;

constexpr std::string_view kActionKey = "action";
// These expectation words end up in the error texts, and a request that cannot be parsed is
// answered with that text, so rewording them changes what the requester sees.
constexpr std::string_view kRequestExpectation = "internally tagged enum Request";
constexpr std::string_view kTagExpectation = "variant identifier";
constexpr std::string_view kEventExpectation = "struct WriteEvent";
constexpr std::string_view kEventLengthExpectation = "struct WriteEvent with 4 elements";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::size_t kEventFields = 4;

enum class FieldKind { Text, OptionalText, Integer, OptionalInteger, Map };

struct Field {
  std::string_view key;
  FieldKind kind;
};

// One variant of `Request`: its tag, its fields in declared order and the
// words naming it in length errors.
struct Variant {
  // Compared exactly with the value of "action", case included.
  std::string_view tag;
  // Refers to one of the constant tables below, which live as long as the program.
  std::span<const Field> fields;
  std::string_view name;
};

// The order of a field table counts twice: the array form matches values to fields by position,
// and build() picks slots by the same index. Reordering a table means changing build() too.
constexpr std::array<Field, 5> kUpdateFields{{{"id", FieldKind::Text},
                                               {"expectedUpdatedAt", FieldKind::Integer},
                                               {"title", FieldKind::Text},
                                               {"content", FieldKind::Text},
                                               {"props", FieldKind::Map}}};
constexpr std::array<Field, 6> kCreateFields{{{"id", FieldKind::OptionalText},
                                               {"type", FieldKind::Text},
                                               {"title", FieldKind::Text},
                                               {"content", FieldKind::Text},
                                               {"props", FieldKind::Map},
                                               {"parentId", FieldKind::OptionalText}}};
constexpr std::array<Field, 3> kUndoFields{{{"id", FieldKind::Text},
                                             {"historyId", FieldKind::Integer},
                                             {"expectedUpdatedAt", FieldKind::OptionalInteger}}};

// Indexes into kVariants, returned by read_tag and switched on by build(). They have to follow the
// rows of the table, or a tag would build the wrong kind of request.
constexpr std::size_t kUpdate = 0;
constexpr std::size_t kCreate = 1;
constexpr std::size_t kUndo = 2;

// In the declared order of the `Request` alternatives.
constexpr std::array<Variant, 3> kVariants{{{"update", kUpdateFields, "Request::Update"},
                                            {"create", kCreateFields, "Request::Create"},
                                            {"undo", kUndoFields, "Request::Undo"}}};

// Has to be at least the length of the longest field table, now the six of "create", because slots
// are indexed by field number without a bounds check.
constexpr std::size_t kMaxFields = 6;
using Slots = std::array<const Value*, kMaxFields>;

bool optional(FieldKind kind) { return kind == FieldKind::OptionalText || kind == FieldKind::OptionalInteger; }

// The type error of a field value, if any.
std::optional<Error> check_field(FieldKind kind, const Value& v) {
  // An explicit null passes for an optional field; any other value goes through the same check as
  // the required kind.
  if (optional(kind) && v.is_null()) {
    return std::nullopt;
  }
  switch (kind) {
    case FieldKind::Text:
    case FieldKind::OptionalText:
      if (auto r = json::to_string(v); !r) {
        return r.error();
      }
      return std::nullopt;
    case FieldKind::Integer:
    case FieldKind::OptionalInteger:
      if (auto r = json::to_i64(v); !r) {
        return r.error();
      }
      return std::nullopt;
    case FieldKind::Map:
      if (!v.is_object()) {
        return json::invalid_type(v, "a map");
      }
      return std::nullopt;
  }
  // Each field kind returns inside the switch; this only gives the function a result on every
  // path.
  return std::nullopt;
}

// The tag of `v`, an index into kVariants, or the error to place.
std::expected<std::size_t, Error> read_tag(const Value& v) {
  if (!v.is_string()) {
    return std::unexpected(json::invalid_type(v, kTagExpectation));
  }
  for (std::size_t k = 0; k < kVariants.size(); ++k) {
    if (v.as_string() == kVariants[k].tag) {
      return k;
    }
  }
  // Reached when no tag matched: the error lists the accepted tags in table order.
  std::vector<std::string_view> names;
  for (const auto& variant : kVariants) {
    names.push_back(variant.tag);
  }
  return std::unexpected(json::unknown_variant(v.as_string(), names));
}

// Reads the variant's fields from the members set aside, in their text order.
std::expected<Slots, Error> fields_from_members(const Variant& variant,
                                                std::span<const json::Object::Member* const> members) {
  // A null slot means the field has not been seen. An explicit JSON null still fills its slot, so
  // "parentId" given as null and then as text is a duplicate.
  Slots slots{};
  for (const auto* member : members) {
    for (std::size_t f = 0; f < variant.fields.size(); ++f) {
      if (member->first != variant.fields[f].key) {
        continue;
      }
      // Tested before the type, so a second "title" holding a number is reported as a duplicate,
      // not as a wrong type.
      if (slots[f] != nullptr) {
        return std::unexpected(json::duplicate_field(member->first));
      }
      if (auto e = check_field(variant.fields[f].kind, member->second)) {
        return std::unexpected(*e);
      }
      slots[f] = &member->second;
      break;
    }
  }
  // Members with unknown keys matched nothing above and are ignored. Missing fields are looked for
  // last and in table order: an update with only its tag reports "id", even though four other
  // fields are missing too.
  for (std::size_t f = 0; f < variant.fields.size(); ++f) {
    if (slots[f] == nullptr && !optional(variant.fields[f].kind)) {
      return std::unexpected(json::missing_field(variant.fields[f].key));
    }
  }
  return slots;
}

// Reads the variant's fields from the array elements after the tag.
std::expected<Slots, Error> fields_from_elements(const Variant& variant, std::span<const Value> elements) {
  Slots slots{};
  const std::size_t count = variant.fields.size();
  // Types are checked before the length, so a wrong type among the elements present is reported
  // even when the array is also too short or too long.
  for (std::size_t f = 0; f < count && f < elements.size(); ++f) {
    if (auto e = check_field(variant.fields[f].kind, elements[f])) {
      return std::unexpected(*e);
    }
    slots[f] = &elements[f];
  }
  // The array form cannot leave out optional fields; they are written as null. For ["undo", "a",
  // 7] the two elements after the tag are short of three, so the error gives length 2 and "struct
  // variant Request::Undo with 3 elements".
  if (elements.size() < count) {
    return std::unexpected(json::invalid_length(
        elements.size(), std::string("struct variant ") + std::string(variant.name) + " with " +
                             std::to_string(count) + " elements"));
  }
  if (elements.size() > count) {
    return std::unexpected(
        json::invalid_length(elements.size(), std::to_string(count) + " elements in sequence"));
  }
  return slots;
}

// Field conversions once the slots have been checked.
std::string text_of(const Value* v) { return v->as_string(); }

// An absent member (null pointer) and an explicit JSON null both become an empty optional.
std::optional<std::string> optional_text_of(const Value* v) {
  if (v == nullptr || v->is_null()) {
    return std::nullopt;
  }
  return v->as_string();
}

// Dereferences without a test, which relies on check_field having accepted the same value through
// json::to_i64.
std::int64_t integer_of(const Value* v) { return *json::to_i64(*v); }

std::optional<std::int64_t> optional_integer_of(const Value* v) {
  if (v == nullptr || v->is_null()) {
    return std::nullopt;
  }
  return integer_of(v);
}

PropsMap map_of(const Value* v) {
  // The slot points into the constant parsed document, so the conversion works on a copy, whose
  // object is then moved out.
  Value map = *v;
  json::to_map_form(map);
  return std::move(map.as_object());
}

// Expects slots that passed one of the fields_from functions: required ones are non-null and of
// the right type, and only optional ones may be null.
Request build(std::size_t variant, const Slots& s) {
  switch (variant) {
    case kUpdate:
      return UpdateRequest{text_of(s[0]), integer_of(s[1]), text_of(s[2]), text_of(s[3]), map_of(s[4])};
    case kCreate:
      return CreateRequest{optional_text_of(s[0]), text_of(s[1]), text_of(s[2]),
                           text_of(s[3]),          map_of(s[4]),  optional_text_of(s[5])};
    // Stands for kUndo, the one remaining index read_tag can return.
    default:
      return UndoRequest{text_of(s[0]), integer_of(s[1]), optional_integer_of(s[2])};
  }
}

std::unexpected<std::string> fail(const Error& e) { return std::unexpected(e.to_string()); }

// Keeps the message of `e` but places it at `offset` in the text; fail() above adds no place of
// its own.
std::unexpected<std::string> fail_at(std::string_view text, std::size_t offset, const Error& e) {
  return std::unexpected(json::error_at(text, offset, e.message).to_string());
}

std::expected<Request, std::string> read_object_request(std::string_view text, const Layout& layout,
                                                        const json::Object& object) {
  std::optional<std::size_t> tag;
  // The tag may stand after its fields, and without it their types are unknown, so the other
  // members wait here until the whole object has been walked.
  std::vector<const json::Object::Member*> aside;
  std::size_t k = 0;
  for (const auto& member : object) {
    // `layout.members` runs parallel to the object's members, so `k` must advance for every
    // member, including those set aside.
    const Layout::Member& place = layout.members[k++];
    if (member.first != kActionKey) {
      aside.push_back(&member);
      continue;
    }
    if (tag) {
      return fail_at(text, place.key_end, json::duplicate_field(kActionKey));
    }
    auto read = read_tag(member.second);
    if (!read) {
      return fail_at(text, place.value_end, read.error());
    }
    tag = *read;
  }
  if (!tag) {
    return fail_at(text, layout.end, json::missing_field(kActionKey));
  }
  // Runs after the loop, so a repeated or unknown "action" is reported before any field error.
  // Members set aside carry no place, hence the plain fail() below.
  auto slots = fields_from_members(kVariants[*tag], aside);
  if (!slots) {
    return fail(slots.error());
  }
  return build(*tag, *slots);
}

std::expected<Request, std::string> read_array_request(std::string_view text, const Layout& layout,
                                                       const json::Array& array) {
  // Keeps front() below from being called on an empty array, which is reported as a missing tag.
  if (array.empty()) {
    return fail_at(text, layout.end, json::missing_field(kActionKey));
  }
  auto tag = read_tag(array.front());
  if (!tag) {
    return fail_at(text, layout.members.front().value_end, tag.error());
  }
  // The tag is cut off first, so the lengths in the errors count only the fields.
  auto slots = fields_from_elements(kVariants[*tag], std::span<const Value>(array).subspan(1));
  if (!slots) {
    return fail(slots.error());
  }
  return build(*tag, *slots);
}

constexpr std::array<std::string_view, kEventFields> kEventKeys{"id", "type", "event", "previousProps"};
// Index of the only optional event field. It is also the number of required ones, since they all
// come before it.
constexpr std::size_t kPreviousProps = 3;

// The type error of WriteEvent field `f`, if any.
std::optional<Error> check_event_field(std::size_t f, const Value& v) {
  return check_field(f == kPreviousProps ? FieldKind::OptionalText : FieldKind::Text, v);
}

WriteEvent build_event(const std::array<const Value*, kEventFields>& s) {
  return WriteEvent{text_of(s[0]), text_of(s[1]), text_of(s[2]), optional_text_of(s[kPreviousProps])};
}

std::expected<WriteEvent, std::string> read_object_event(std::string_view text, const Layout& layout,
                                                         const json::Object& object) {
  std::array<const Value*, kEventFields> slots{};
  std::size_t k = 0;
  for (const auto& member : object) {
    // An event has no tag to wait for, so its fields are checked while walking the members and
    // their errors can be placed in the text, unlike those of a request.
    const Layout::Member& place = layout.members[k++];
    for (std::size_t f = 0; f < kEventFields; ++f) {
      if (member.first != kEventKeys[f]) {
        continue;
      }
      if (slots[f] != nullptr) {
        return fail_at(text, place.key_end, json::duplicate_field(member.first));
      }
      if (auto e = check_event_field(f, member.second)) {
        return fail_at(text, place.value_end, *e);
      }
      slots[f] = &member.second;
      break;
    }
  }
  // Stops before "previousProps", which may be left out and then reads as an empty optional.
  for (std::size_t f = 0; f < kPreviousProps; ++f) {
    if (slots[f] == nullptr) {
      return fail_at(text, layout.end, json::missing_field(kEventKeys[f]));
    }
  }
  return build_event(slots);
}

std::expected<WriteEvent, std::string> read_array_event(std::string_view text, const Layout& layout,
                                                        const json::Array& array) {
  std::array<const Value*, kEventFields> slots{};
  for (std::size_t f = 0; f < kEventFields && f < array.size(); ++f) {
    if (auto e = check_event_field(f, array[f])) {
      return fail_at(text, layout.members[f].value_end, *e);
    }
    slots[f] = &array[f];
  }
  // All four elements are needed here: ["a", "b", "c"] fails with length 3, while the object form
  // may omit "previousProps".
  if (array.size() < kEventFields) {
    return fail_at(text, layout.end, json::invalid_length(array.size(), kEventLengthExpectation));
  }
  if (array.size() > kEventFields) {
    // Placed like the reader's own error: at the first byte of the extra element.
    return std::unexpected(
        json::error_at(text, layout.members[kEventFields].value_start + 1, std::string(kTrailingCharacters))
            .to_string());
  }
  return build_event(slots);
}

// Reads one whole record: an object or an array at the top, blanks around it;
// trailing characters are looked for only once the record has been read.
template <class T, class ObjectReader, class ArrayReader>
std::expected<T, std::string> read_record(std::string_view text, std::string_view expectation,
                                          ObjectReader read_object, ArrayReader read_array) {
  Layout layout;
  // Parses only the leading value, so a syntax error inside it comes before any complaint about
  // its fields.
  auto value = json::parse_prefix(text, layout);
  if (!value) {
    return fail(value.error());
  }
  std::expected<T, std::string> record = [&]() -> std::expected<T, std::string> {
    if (value->is_object()) {
      return read_object(text, layout, value->as_object());
    }
    if (value->is_array()) {
      return read_array(text, layout, value->as_array());
    }
    return fail_at(text, layout.end, json::invalid_type(*value, expectation));
  }();
  // The record's own error wins over trailing text: `{} x` read as a request reports the missing
  // "action", not the "x".
  if (!record) {
    return record;
  }
  if (auto end = json::check_end(text, layout.end); !end) {
    return fail(end.error());
  }
  return record;
}

}  // namespace

std::expected<Request, std::string> parse_mcp_write_request(std::string_view text) {
  return read_record<Request>(text, kRequestExpectation, read_object_request, read_array_request);
}

// Writes the members in a fixed order and spells an absent `previous_props` as null. When present
// it goes out as a JSON string, not as a nested object, which is the form parse_write_event
// accepts.
std::string write_event_json(const WriteEvent& event) {
  std::string out = "{\"id\":";
  json::append_quoted(out, event.id);
  out += ",\"type\":";
  json::append_quoted(out, event.type);
  out += ",\"event\":";
  json::append_quoted(out, event.event);
  out += ",\"previousProps\":";
  if (event.previous_props) {
    json::append_quoted(out, *event.previous_props);
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

// Reads back the payloads that the queue pass stores with write_event_json; the array form is
// accepted as well.
std::expected<WriteEvent, std::string> parse_write_event(std::string_view text) {
  return read_record<WriteEvent>(text, kEventExpectation, read_object_event, read_array_event);
}

}  // namespace corvane::mcp
