/*
 * Pins the JSON module to exact texts, from reading to writing. Input goes through parse into a
 * Value, which is then inspected, converted to a C++ type, or turned back into text by write,
 * quote or append_written_quoted and compared byte for byte. Parse errors carry a line and column,
 * while errors from typed conversions carry none. Object tests cover repeated keys, which parse
 * keeps until a caller collapses them. Two tests draw their input from fixed seeds, so a failure
 * can be repeated. The tests share helpers but no state.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>

#include "common/json.h"
#include "common/text.h"
#include "common/utf8.h"

namespace corvane::json {
namespace {

// The input is a std::string built with an explicit length where needed, because some cases
// contain a NUL byte that would end a C string early.
struct ErrorCase {
  std::string text;
  std::string error;
};

// A text that parses gives "parsed: ..." instead of an error, so an input accepted by mistake
// shows up as a readable mismatch.
std::string parse_error(std::string_view text) {
  auto r = parse(text);
  if (r) {
    return "parsed: " + write(*r);
  }
  return r.error().to_string();
}

TEST(JsonRead, ErrorTextsAndPositions) {
  const ErrorCase cases[] = {
      // Empty input and unterminated containers.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      // Values, identifiers and what follows a value.
      {"x", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"NaN", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"/*c*/1", "expected value at line 1 column 1"},
      {"tx", "expected ident at line 1 column 2"},
      {"nulx", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"truex", "trailing characters at line 1 column 5"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1] // c", "trailing characters at line 1 column 5"},
      // Separators.
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1x]", "expected `,` or `]` at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      // Lines: the column restarts after each line feed; CR is an ordinary byte.
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"[\r\n1,\r\n]", "trailing comma at line 3 column 1"},
      {"[1,\r]", "trailing comma at line 1 column 5"},
      {"{\n\"a\" 1}", "expected `:` at line 2 column 5"},
      {"\n\n  x", "expected value at line 3 column 3"},
      // Numbers.
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1.5e", "EOF while parsing a value at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1e400]", "number out of range at line 1 column 7"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {std::string(400, '9'), "number out of range at line 1 column 400"},
      // Strings and escapes.
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800\\ud800\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {std::string("\"a\x01\"", 4),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {std::string("\"\0\"", 3),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      // Invalid UTF-8 is reported once the string is closed.
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"[\"ok\", \"\xc3\"]", "invalid unicode code point at line 1 column 10"},
      {"\"\xc0\x80\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
      {"\"\xe0\x9f\xbf\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xf0\x8f\xbf\xbf\"", "invalid unicode code point at line 1 column 6"},
      {"\"\xbf\"", "invalid unicode code point at line 1 column 3"},
      {"{\"\xe2\x82\":1}", "invalid unicode code point at line 1 column 5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.error) << "input: " << c.text;
  }
}

// Covers the four whitespace bytes around a document, then string decoding on its own.
TEST(JsonRead, ReadsValuesAndDecodesEscapes) {
  auto v = parse(" \t\r\n{\"a\": [1, true, false, null, \"s\"], \"b\": {}} \r\n");
  ASSERT_TRUE(v) << v.error().to_string();
  Value expected = Object{{"a", Array{1, true, false, nullptr, "s"}}, {"b", Object{}}};
  EXPECT_EQ(*v, expected);

  // The surrogate pair d83d de00 joins to 0x10000 + (0x3d << 10) + 0x200 = U+1F600, four bytes in
  // UTF-8. The row of raw bytes holds the edges of the valid ranges: U+0800, U+D7FF, U+FFFF and
  // U+10FFFF. Their invalid neighbours are in the error table above.
  const std::pair<std::string, std::string> strings[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"\xc3\xa9\xf0\x9f\x98\x80\x7f\"", "\xc3\xa9\xf0\x9f\x98\x80\x7f"},
      {"\"\xe0\xa0\x80\xed\x9f\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf\"",
       "\xe0\xa0\x80\xed\x9f\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
      {R"("")", ""},
  };
  for (const auto& [text, decoded] : strings) {
    auto s = parse(text);
    ASSERT_TRUE(s) << text << ": " << s.error().to_string();
    EXPECT_EQ(s->as_string(), decoded) << text;
  }
}

// Parsing loses nothing: the second "a" stays as a third member, and find gives the first match.
TEST(JsonRead, KeepsRepeatedKeysInOrder) {
  auto v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  const Object& o = v->as_object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o.find("a")->as_int(), 1);
  EXPECT_EQ(write(*v), R"({"a":1,"b":2,"a":3})");

  // to_object collapses repeats: the last value wins but sits at the key's first position, so
  // "a":3 comes before "b".
  auto map = to_object(*v);
  ASSERT_TRUE(map);
  EXPECT_EQ(write(Value(*map)), R"({"a":3,"b":2})");
}

// 127 open containers are allowed, and the 128th fails at its opening byte. For arrays that is
// column 128. Each `{"a":` takes 5 bytes, so the 128th brace is at 127 * 5 + 1 = 636.
TEST(JsonRead, NestingLimit) {
  // Builds open repeated levels times, then inner, then as many closers.
  auto nested = [](int levels, std::string_view open, std::string_view inner,
                   std::string_view close) {
    std::string s;
    for (int i = 0; i < levels; ++i) {
      s += open;
    }
    s += inner;
    for (int i = 0; i < levels; ++i) {
      s += close;
    }
    return s;
  };
  EXPECT_TRUE(parse(nested(127, "[", "", "]")));
  EXPECT_EQ(parse_error(nested(128, "[", "", "]")),
            "recursion limit exceeded at line 1 column 128");
  EXPECT_TRUE(parse(nested(127, "{\"a\":", "0", "}")));
  EXPECT_EQ(parse_error(nested(128, "{\"a\":", "0", "}")),
            "recursion limit exceeded at line 1 column 636");

  // Leaving a container gives its level back: many siblings at the deepest level.
  std::string siblings = nested(125, "[", "[[]]", "]");
  // 125 outer levels plus the two of "[[]]" make 127, exactly the limit. If closing a container
  // did not give its level back, the second sibling would already exceed it.
  std::string many;
  for (int i = 0; i < 300; ++i) {
    many += i == 0 ? "[[]]" : ",[[]]";
  }
  // The first "]" follows the innermost "[", so find can only match the inner "[[]]" and the 125
  // outer brackets stay whole.
  siblings.replace(siblings.find("[[]]"), 4, many);
  EXPECT_TRUE(parse(siblings)) << parse_error(siblings);
}

// ---------------------------------------------------------------- numbers

TEST(JsonRead, PrefixRecordsWhereTopLevelMembersLie) {
  const std::string text = "{\"a\" : [1, {\"x\":2}],\n \"bb\":\"v\"}  x";
  // One Layout serves several calls below, so each call has to replace what the last one recorded.
  Layout layout;
  auto v = parse_prefix(text, layout);
  ASSERT_TRUE(v) << v.error().to_string();
  // Nested members are not recorded; offsets point just past keys and values.
  ASSERT_EQ(layout.members.size(), 2U);
  // key_end is just past the closing quote of the key, before the space and the colon.
  EXPECT_EQ(text.substr(0, layout.members[0].key_end), "{\"a\"");
  EXPECT_EQ(text.substr(layout.members[0].value_start,
                        layout.members[0].value_end - layout.members[0].value_start),
            "[1, {\"x\":2}]");
  EXPECT_EQ(text.substr(layout.members[1].value_start,
                        layout.members[1].value_end - layout.members[1].value_start),
            "\"v\"");
  // The document ends at its closing brace; the 3 bytes left out are two spaces and the x.
  EXPECT_EQ(text.substr(0, layout.end), text.substr(0, text.size() - 3));
  // What follows is the caller's to judge, placed as parse places it.
  EXPECT_EQ(check_end(text, layout.end).error().to_string(),
            parse_error(text));
  // Only whitespace follows offset 3, which counts as a proper end.
  EXPECT_TRUE(check_end("[1]  \n", 3));

  // Array elements are recorded as members too, with key_end 0 as they have no key. The string
  // starts at offset 5, after the leading space, "[7," and another space. A size of 2 also shows
  // that the earlier members are gone.
  ASSERT_TRUE(parse_prefix(" [7, \"s\"]", layout));
  ASSERT_EQ(layout.members.size(), 2U);
  EXPECT_EQ(layout.members[1].key_end, 0U);
  EXPECT_EQ(layout.members[1].value_start, 5U);
  // A scalar has no members, so the list is emptied.
  EXPECT_TRUE(parse_prefix("5", layout));
  EXPECT_TRUE(layout.members.empty());
  // Syntax errors are those of parse.
  EXPECT_EQ(parse_prefix("{\"a\":}", layout).error().to_string(), parse_error("{\"a\":}"));

  EXPECT_EQ(error_at("ab\ncd\nef", 7, "m").to_string(), "m at line 3 column 1");
  EXPECT_EQ(error_at("", 0, "m").to_string(), "m at line 1 column 0");
}

// An integer literal becomes Int if it fits 64 signed bits, UInt if it fits only unsigned, and
// Double beyond that. So 2^63 is UInt, while -2^63 - 1 is Double. A fraction, an exponent or "-0"
// also makes a Double. Values too small for a double become zero with their sign kept, whereas too
// large ones are errors.
TEST(JsonNumbers, KindsAndWrittenForm) {
  struct Case {
    std::string text;
    Kind kind;
    std::string written;
  };
  const Case cases[] = {
      {"0", Kind::Int, "0"},
      {"5", Kind::Int, "5"},
      {"-3", Kind::Int, "-3"},
      {"-0", Kind::Double, "-0.0"},
      {"2.5", Kind::Double, "2.5"},
      {"5.0", Kind::Double, "5.0"},
      {"1e3", Kind::Double, "1000.0"},
      {"1E+3", Kind::Double, "1000.0"},
      {"25e-1", Kind::Double, "2.5"},
      {"9223372036854775807", Kind::Int, "9223372036854775807"},
      {"-9223372036854775808", Kind::Int, "-9223372036854775808"},
      {"9223372036854775808", Kind::UInt, "9223372036854775808"},
      {"18446744073709551615", Kind::UInt, "18446744073709551615"},
      {"18446744073709551616", Kind::Double, "1.8446744073709552e19"},
      {"-9223372036854775809", Kind::Double, "-9.223372036854776e18"},
      {"1e-400", Kind::Double, "0.0"},
      {"-1e-400", Kind::Double, "-0.0"},
      {"0e99999999999", Kind::Double, "0.0"},
      {"1e-99999999999", Kind::Double, "0.0"},
      {"1.7976931348623157e308", Kind::Double, "1.7976931348623157e308"},
      {"4.9e-324", Kind::Double, "5e-324"},
      // Correctly rounded: the nearest double to this literal is 0.1 + 2^-56.
      {"0.10000000000000001387778780781445675529539585113525390625", Kind::Double,
       "0.10000000000000002"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().to_string();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(write(*v), c.written) << c.text;
  }
  // -0.0 == 0.0 is true, so only the sign bit shows that the minus survived.
  EXPECT_TRUE(std::signbit(parse("-0")->as_double()));
}

// Values from 1e-5 up to, but not including, 1e16 are written in full, with ".0" added to whole
// ones; outside that range an exponent is used. The digits are just enough to read the same double
// back: 1234567890123456.7 is stored as ...456.75, and ".8" is enough to find it again. JSON has
// no NaN or infinity, so those become null.
TEST(JsonNumbers, DoubleFormatting) {
  const std::pair<double, std::string> cases[] = {
      {0.1, "0.1"},
      {1e21, "1e21"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {1.5e-7, "1.5e-7"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {123.456, "123.456"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {2.0, "2.0"},
      {-2.5, "-2.5"},
      {1234567890123456.7, "1234567890123456.8"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {0.000123, "0.000123"},
      {-1.5e300, "-1.5e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(write(Value(value)), text) << text;
  }
}

// Random bit patterns reach exponents, signs and subnormals that evenly spread values would hardly
// touch.
TEST(JsonNumbers, WrittenDoublesReadBackExactly) {
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    const double d = std::bit_cast<double>(rng());
    // Patterns for NaN and infinity are skipped, since they are written as null and cannot come
    // back.
    if (!std::isfinite(d)) {
      continue;
    }
    const std::string text = write(Value(d));
    auto back = parse(text);
    ASSERT_TRUE(back) << text << ": " << back.error().to_string();
    // Whole numbers must come back as doubles as well, which the ".0" or the exponent in the text
    // ensures.
    ASSERT_TRUE(back->is_double()) << text;
    // Comparing bits instead of values also catches a lost sign on zero.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back->as_double()), std::bit_cast<std::uint64_t>(d))
        << text;
  }
}

// ---------------------------------------------------------------- writing

TEST(JsonWrite, ParseThenWrite) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"z":1,"a":[true,false,null],"m":{"x":"y\n"}})",
       R"({"z":1,"a":[true,false,null],"m":{"x":"y\n"}})"},
      {"[]", "[]"},
      {"{}", "{}"},
      {" [ 1 , { \"k\" : [ ] } ] ", R"([1,{"k":[]}])"},
      {R"("\u00e9\/\u001F\u007f")", "\"\xc3\xa9/\\u001f\x7f\""},
      {R"([1.5,-0.0,1e21,18446744073709551615,-0])", "[1.5,-0.0,1e21,18446744073709551615,-0.0]"},
  };
  for (const auto& [text, written] : cases) {
    auto v = parse(text);
    ASSERT_TRUE(v) << text << ": " << v.error().to_string();
    EXPECT_EQ(write(*v), written) << text;
  }
}

TEST(JsonWrite, EscapesStrings) {
  const std::pair<std::string, std::string> cases[] = {
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"a/b", R"("a/b")"},
      {"\x7f \xc3\xa9 \xf0\x9f\x98\x80", "\"\x7f \xc3\xa9 \xf0\x9f\x98\x80\""},
      {"", R"("")"},
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(quote(text), quoted);
    EXPECT_EQ(write(Value(text)), quoted);
    // Reading the quoted text back must give the original, so no escape changes the content.
    EXPECT_EQ(parse(quoted)->as_string(), text);
  }
}

// Stored text need not be UTF-8; what is written always is: each maximal
// invalid sequence becomes one U+FFFD, in a string and in JSON written inside
// a string alike.
TEST(JsonWrite, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // UTF-8 bytes of U+FFFD.
  const std::string r = "\xEF\xBF\xBD";
  // "\xFF" and "b" are separate literals because b would otherwise be read as another hex digit. A
  // cut-off sequence such as E2 82 counts as one invalid unit and gives one replacement. In the
  // last row the first 80 completes a four-byte character, so only the second is replaced.
  const std::pair<std::string, std::string> cases[] = {
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},
      {"\xE2\x82", r},
      {"\xED\xA0\x80", r + r + r},  // a surrogate: three invalid bytes
      {"\xC0\xAF\"", r + r + "\\\""},
      {std::string(20, 'x') + "\xF0\x9F\x98" + "\x80\x80", std::string(20, 'x') + "\xF0\x9F\x98\x80" + r},
  };
  for (const auto& [text, inside] : cases) {
    SCOPED_TRACE(inside);
    EXPECT_EQ(quote(text), "\"" + inside + "\"");
    EXPECT_EQ(write(Value(text)), "\"" + inside + "\"");
    std::string nested;
    // Writes the array as JSON and quotes that text in one step, so its content is escaped twice.
    append_written_quoted(nested, Value(Array{Value(text)}));
    EXPECT_TRUE(corvane::common::is_valid_utf8(nested)) << nested;
    auto read = parse(nested);
    ASSERT_TRUE(read);
    // Two parses undo the two layers: the first gives the array's JSON text, the second the string
    // itself. It must equal what the singly quoted form reads as.
    EXPECT_EQ(parse(read->as_string())->as_array().at(0).as_string(), parse("\"" + inside + "\"")->as_string());
  }
}

// Long plain stretches are passed over several bytes at a time, so each byte
// that is escaped, and each that is not but lies next to one that is, is tried
// at every position of a text longer than two such stretches.
TEST(JsonWrite, EscapesAtEveryPositionOfALongText) {
  // One byte for each kind of escape: both ends of the control range, a short escape, the quote
  // and the backslash.
  const std::pair<char, std::string> escaped[] = {
      {'\0', "\\u0000"}, {'\n', "\\n"}, {'\x1f', "\\u001f"}, {'"', "\\\""}, {'\\', "\\\\"}};
  // Near misses for a test on several bytes at once. Space, "!" and "#" lie around the quote, and
  // the brackets lie around the backslash. 0x80, 0xa2 and 0xdc are NUL, the quote and the
  // backslash with the top bit set.
  const char plain[] = {' ', '!', '#', '[', ']', '\x7f', '\x80', '\xa2', '\xdc', '\xff'};
  constexpr std::size_t kLength = 20;
  for (std::size_t at = 0; at < kLength; ++at) {
    // Each round overwrites the same position, so the text needs no reset between bytes.
    std::string text(kLength, 'x');
    for (const auto& [byte, form] : escaped) {
      text[at] = byte;
      EXPECT_EQ(quote(text), "\"" + text.substr(0, at) + form + text.substr(at + 1) + "\"")
          << "byte " << static_cast<int>(byte) << " at " << at;
    }
    for (char byte : plain) {
      text[at] = byte;
      // A lone byte from 0x80 up is no UTF-8: it is written as U+FFFD.
      EXPECT_EQ(quote(text), "\"" + common::lossy_utf8(text) + "\"")
          << "byte " << static_cast<int>(byte) << " at " << at;
    }
  }
  // Two escapes side by side in the middle of plain text: after the first, copying must resume at
  // exactly the next byte.
  const std::string both = std::string(9, 'x') + "\"\n" + std::string(9, 'x');
  EXPECT_EQ(write(Value(both)),
            "\"" + std::string(9, 'x') + "\\\"\\n" + std::string(9, 'x') + "\"");
}

// Without options, members keep their insertion order. Sorting goes by bytes and reaches nested
// objects: "B" is 0x42 and comes before "a" at 0x61, and "é" starts with 0xc3 and comes last.
TEST(JsonWrite, PrettyAndSortedKeys) {
  const Value v = Object{{"b", Array{1, Object{}}},
                         {"a", Object{{"d", true}, {"c", nullptr}}},
                         {"\xc3\xa9", Array{}},
                         {"B", "x"}};
  EXPECT_EQ(write(v), R"({"b":[1,{}],"a":{"d":true,"c":null},"é":[],"B":"x"})");
  EXPECT_EQ(write(v, {.sort_keys = true}),
            R"({"B":"x","a":{"c":null,"d":true},"b":[1,{}],"é":[]})");
  // Pretty output indents by two spaces per level and ends without a line feed, and empty
  // containers stay on one line.
  EXPECT_EQ(write(v, {.pretty = true, .sort_keys = true}),
            "{\n"
            "  \"B\": \"x\",\n"
            "  \"a\": {\n"
            "    \"c\": null,\n"
            "    \"d\": true\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {}\n"
            "  ],\n"
            "  \"é\": []\n"
            "}");
  EXPECT_EQ(write(Value(Array{}), {.pretty = true}), "[]");
  EXPECT_EQ(write(Value(7), {.pretty = true}), "7");
}

// ---------------------------------------------------------------- typed decoding

TEST(JsonDecode, Describe) {
  // These texts go into conversion errors. Doubles are spelled out in full here, so 1e21 has all
  // its digits where write would use an exponent. In strings the quote and the backslash are
  // escaped, but a line feed stays raw.
  const std::pair<Value, std::string> cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {5, "integer `5`"},
      {-3, "integer `-3`"},
      {std::numeric_limits<std::uint64_t>::max(), "integer `18446744073709551615`"},
      {2.5, "floating point `2.5`"},
      {5.0, "floating point `5.0`"},
      {1e3, "floating point `1000.0`"},
      {1e21, "floating point `1000000000000000000000.0`"},
      {1e-7, "floating point `0.0000001`"},
      {-0.0, "floating point `-0.0`"},
      {"x", "string \"x\""},
      {"a\"b\\c\n", "string \"a\\\"b\\\\c\n\""},
      {Array{1}, "sequence"},
      {Object{{"a", 1}}, "map"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(describe(value), text);
  }
}

TEST(JsonDecode, ConversionErrors) {
  using Convert = std::function<std::optional<Error>(const Value&)>;
  // Converters return different types, so this keeps only the error, if there is one, and lets a
  // single table drive them all.
  auto err = [](auto fn) -> Convert {
    return [fn](const Value& v) -> std::optional<Error> {
      auto r = fn(v);
      if (r) {
        return std::nullopt;
      }
      return r.error();
    };
  };
  const Convert i64 = err(to_i64), u64 = err(to_u64), i32 = err(to_i32), u32 = err(to_u32),
                f64 = err(to_f64), str = err(to_string), boolean = err(to_bool),
                list = err(to_string_list), map = err(to_object);
  struct Case {
    // A reference to one of the named converters above, which must outlive the table.
    const Convert& convert;
    Value value;
    std::string error;
  };
  // "invalid value" means an integer outside the target's range, "invalid type" a value of the
  // wrong kind. A double is refused for integers even when whole, such as 5.0. A list reports its
  // first bad element, not the list itself.
  const Case cases[] = {
      {i64, Value(9223372036854775808ull),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {i64, 2.5, "invalid type: floating point `2.5`, expected i64"},
      {i64, 5.0, "invalid type: floating point `5.0`, expected i64"},
      {i64, "42", "invalid type: string \"42\", expected i64"},
      {i64, nullptr, "invalid type: null, expected i64"},
      {u64, -1, "invalid value: integer `-1`, expected u64"},
      {u64, 1e3, "invalid type: floating point `1000.0`, expected u64"},
      {i32, 2147483648LL, "invalid value: integer `2147483648`, expected i32"},
      {i32, -2147483649LL, "invalid value: integer `-2147483649`, expected i32"},
      {u32, 4294967296LL, "invalid value: integer `4294967296`, expected u32"},
      {u32, -1, "invalid value: integer `-1`, expected u32"},
      {f64, "1", "invalid type: string \"1\", expected f64"},
      {str, nullptr, "invalid type: null, expected a string"},
      {str, Object{}, "invalid type: map, expected a string"},
      {boolean, 1, "invalid type: integer `1`, expected a boolean"},
      {list, Object{}, "invalid type: map, expected a sequence"},
      {list, Array{"a", 1}, "invalid type: integer `1`, expected a string"},
      {map, Array{}, "invalid type: sequence, expected a map"},
      {map, "{}", "invalid type: string \"{}\", expected a map"},
  };
  for (const auto& c : cases) {
    auto e = c.convert(c.value);
    ASSERT_TRUE(e) << "accepted: " << c.error;
    EXPECT_EQ(e->to_string(), c.error);
    // A Value does not know where in a text it came from, so these errors have no line or column.
    EXPECT_FALSE(e->has_position());
  }
}

// Takes the outermost values of the integer types, next to the table above that starts one step
// beyond several of them.
TEST(JsonDecode, ConversionsAccept) {
  EXPECT_EQ(to_i64(Value(-3)), -3);
  EXPECT_EQ(to_i64(Value(std::numeric_limits<std::int64_t>::min())),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(to_u64(Value(std::numeric_limits<std::uint64_t>::max())),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(to_u64(Value(5)), 5u);
  EXPECT_EQ(to_i32(Value(-2147483648LL)), -2147483648);
  EXPECT_EQ(to_u32(Value(4294967295LL)), 4294967295u);
  EXPECT_EQ(to_f64(Value(5)), 5.0);
  // No double holds 2^64 - 1 exactly. The conversion and the literal both round to 2^64, so they
  // compare equal.
  EXPECT_EQ(to_f64(Value(std::numeric_limits<std::uint64_t>::max())), 18446744073709551615.0);
  EXPECT_EQ(to_f64(Value(2.5)), 2.5);
  EXPECT_EQ(to_bool(Value(false)), false);
  EXPECT_EQ(to_string(Value("")), "");
  EXPECT_EQ(to_string_list(Value(Array{"a", "b"})), (std::vector<std::string>{"a", "b"}));
}

TEST(JsonDecode, ErrorConstructors) {
  EXPECT_EQ(invalid_length(2, "struct variant Request::Undo with 3 elements").to_string(),
            "invalid length 2, expected struct variant Request::Undo with 3 elements");
  EXPECT_EQ(missing_field("action").to_string(), "missing field `action`");
  EXPECT_EQ(duplicate_field("title").to_string(), "duplicate field `title`");
  // The wording depends on the number of choices: several are introduced by "one of", a single one
  // stands alone.
  EXPECT_EQ(unknown_variant("delete", {"update", "create", "undo"}).to_string(),
            "unknown variant `delete`, expected one of `update`, `create`, `undo`");
  EXPECT_EQ(unknown_variant("x", {"only"}).to_string(), "unknown variant `x`, expected `only`");
  // Column 0 is a real position, so it is still printed.
  EXPECT_EQ((Error{"m", 2, 0}).to_string(), "m at line 2 column 0");
}

// ---------------------------------------------------------------- values

TEST(JsonObject, MembersAndDuplicates) {
  // The list constructor keeps repeats, as parse does.
  Object o{{"a", 1}, {"b", 2}, {"a", 3}, {"c", 4}, {"b", 5}};
  // Collapsing works on a copy, since the steps below need the repeats in o.
  Object collapsed = o;
  collapsed.collapse_duplicates();
  EXPECT_EQ(write(Value(collapsed)), R"({"a":3,"b":5,"c":4})");

  // set changes an existing member in place, so "c" keeps its position, while the new key "d" goes
  // to the end.
  o.set("c", "x");
  o.set("d", nullptr);
  // One call removes both "a" members, which is why the second call finds nothing.
  EXPECT_TRUE(o.erase("a"));
  EXPECT_FALSE(o.erase("a"));
  EXPECT_EQ(write(Value(o)), R"({"b":2,"c":"x","b":5,"d":null})");
  // The sort is stable: "b":2 stays before "b":5, so the order of repeats, which decides the
  // winner when collapsing, is not lost.
  o.sort_keys();
  EXPECT_EQ(write(Value(o)), R"({"b":2,"b":5,"c":"x","d":null})");

  Value nested = *parse(R"({"z":[{"y":1,"x":2,"y":3}],"a":{"b":1,"a":2,"b":4}})");
  // Sorts and collapses at each depth, including objects inside arrays: the inner "y" keeps 3, its
  // last value.
  to_map_form(nested);
  EXPECT_EQ(write(nested), R"({"a":{"a":2,"b":4},"z":[{"x":2,"y":3}]})");

  // The kind follows the value, not the C++ type: an unsigned 5 is Int, just as when parsed, and
  // UInt is left for values above the signed range.
  EXPECT_EQ(Value(5ull).kind(), Kind::Int);
  EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).kind(), Kind::UInt);
  EXPECT_EQ(Value(Object{{"k", 1}}).find("k")->as_int(), 1);
  // Calling find on a value that is no object gives a null pointer.
  EXPECT_EQ(Value(Array{}).find("k"), nullptr);
}

// The plain reading of the escaping rules, byte by byte, over the text as
// UTF-8 (each invalid sequence as U+FFFD).
std::string reference_quote(std::string_view text) {
  // Kept simple on purpose, as it is the yardstick for quote: replacement comes first, then each
  // byte is judged alone.
  std::string out = "\"";
  for (const char c : common::lossy_utf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
        // without the cast.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Texts where escapes crowd together (several in one group of eight bytes,
// side by side, at both ends of a group), drawn from a fixed seed.
TEST(JsonWrite, EscapesCrowdedTextsAsTheRulesSay) {
  // 0xc3 followed by 0xa9 is a valid "é", but either byte alone is not UTF-8, so random draws mix
  // valid and invalid sequences among the escapes.
  const char alphabet[] = {'a', '"', '\\', '\n', '\x01', ' ', '\xc3', '\xa9', '{', ':'};
  std::mt19937 random(20261214);
  // Both bounds are inclusive, hence the - 1. The array is built from single characters and has no
  // closing NUL to count.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  // Lengths from 0 to 39 cover empty text, every remainder modulo eight, and several full groups.
  for (std::size_t length = 0; length < 40; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) {
        text += alphabet[pick(random)];
      }
      ASSERT_EQ(quote(text), reference_quote(text)) << "text of " << length;
      // The text serves as key and as value, beside a Text that already holds quotes and
      // backslashes, a number and null, so each way of writing is tried inside a quoted string.
      const Value value(Object{{text, Array{Value(text), Value(Text{R"({"t":"\\"})"}), 1.5, nullptr}}});
      // The leading "x" shows that the function appends and does not clear the output.
      std::string once = "x";
      append_written_quoted(once, value);
      // Writing and quoting in one pass must equal writing first and quoting the result.
      ASSERT_EQ(once, "x" + quote(write(value))) << "text of " << length;
    }
  }
}

TEST(JsonText, IsWrittenAsItIsInsideOtherValues) {
  Object o;
  // Text goes out unchanged, so the spaces inside it survive where a parsed value would lose them.
  o.push_back("a", Value(Text{R"({"x": [1, 2]})"}));
  o.push_back("b", 3);
  EXPECT_EQ(write(Value(std::move(o))), R"({"a":{"x": [1, 2]},"b":3})");
  std::string out = "x";
  append_quoted(out, "q\"\n");
  EXPECT_EQ(out, R"(x"q\"\n")");
}

}  // namespace
}  // namespace corvane::json
