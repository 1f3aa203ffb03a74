/*
 * Feeds OpenStep-style property list text, as raw bytes, to
 * PropertyListSerialization::propertyListWithData and checks the values it reads and the errors it
 * gives. Every table case sets the format to xml before the call, so a success must change it to
 * openStep and a failure must leave it at xml. Two helpers turn strings into UTF-8 bytes or into
 * UTF-16 behind a byte-order mark, covering the encodings the reader detects. The depth,
 * array-count and key-count limits are probed just past the library's constants.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/PropertyListSerialization.hpp"

namespace {

using namespace platform;

// Copies the string's bytes as they are, with no terminating NUL.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// `text` (ASCII or two-byte UTF-8 only) as UTF-16 with a byte-order mark.
std::vector<uint8_t> utf16Of(const std::string& text, bool bigEndian) {
  // Byte-order mark first: FE FF for big-endian, FF FE for little-endian.
  std::vector<uint8_t> out = bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto unit = static_cast<uint16_t>(static_cast<uint8_t>(text[i]));
    // A lead byte of 0xC0 or more takes the next byte as its continuation, 5 bits from the lead
    // and 6 from the next: C3 BC (ü) becomes 0x00FC.
    if (unit >= 0xC0) unit = static_cast<uint16_t>(((unit & 0x1F) << 6) | (static_cast<uint8_t>(text[++i]) & 0x3F));
    const auto high = static_cast<uint8_t>(unit >> 8);
    const auto low = static_cast<uint8_t>(unit & 0xFF);
    // Each code unit goes out in the byte order the mark announces.
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  }
  return out;
}

TEST(OpenStepPropertyList, ReadsEachKindOfValue) {
  using D = PropertyListDictionary;
  using A = PropertyListArray;
  // Holds ü and ß, so the UTF-16 cases use the two-byte path of utf16Of.
  const std::string greeting = "{ gruss = \"Grüße\"; }";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    PropertyListValue expected;
  };
  // Numbers come back as strings, a repeated key keeps its later value, \U takes four hex digits
  // and a surrogate pair joins into one character, and octal \374 and \U00fc both give ü.
  const Case cases[] = {
      {"dictionary", bytesOf("{ a = b; \"c d\" = \"e\"; }"), D{{"a", "b"}, {"c d", "e"}}},
      {"empty containers", bytesOf("{ d = {}; a = (); }"), D{{"d", D{}}, {"a", A{}}}},
      {"array with trailing comma", bytesOf("( a, \"b c\", )"), A{"a", "b c"}},
      {"data", bytesOf("<0fbd 7777\n A0>"), PropertyListData{0x0F, 0xBD, 0x77, 0x77, 0xA0}},
      {"empty data", bytesOf("{ x = <>; }"), D{{"x", PropertyListData{}}}},
      {"unquoted characters", bytesOf("a_Z9$+/:.-"), "a_Z9$+/:.-"},
      {"numbers stay texts", bytesOf("( 0.005, -12.5, 7 )"), A{"0.005", "-12.5", "7"}},
      {"nesting", bytesOf("{ list = ( { x = <00>; }, ( () ) ); }"),
       D{{"list", A{D{{"x", PropertyListData{0}}}, A{A{}}}}}},
      {"repeated key: the later wins", bytesOf("{ a = 1; a = 2; }"), D{{"a", "2"}}},
      {"escapes", bytesOf(R"("q\" b\\ n\n t\t r\r a\a b\b f\f v\v other\'")"),
       std::string("q\" b\\ n\n t\t r\r a\a b\b f\f v\v other'")},
      {"unicode and octal escapes", bytesOf(R"("\U00fc\U20AC \UD83C\UDFB9 \101\40\374")"),
       "\xC3\xBC\xE2\x82\xAC \xF0\x9F\x8E\xB9 A \xC3\xBC"},
      {"line breaks and UTF-8 in a quoted string", bytesOf("\"Grüße\nzwei\""), "Grüße\nzwei"},
      {"comments", bytesOf("/* head */ { // to the end\n a = /* inside */ b; // last\n } /* tail */"), D{{"a", "b"}}},
      // A comment starts only where white space may stand: slashes inside an unquoted text stay.
      {"slashes in unquoted text", bytesOf("{ url = http://x/y; }"), D{{"url", "http://x/y"}}},
      {"UTF-8 with byte-order mark", bytesOf("\xEF\xBB\xBF" + greeting), D{{"gruss", "Grüße"}}},
      {"UTF-16 big-endian", utf16Of(greeting, true), D{{"gruss", "Grüße"}}},
      {"UTF-16 little-endian", utf16Of(greeting, false), D{{"gruss", "Grüße"}}},
  };
  for (const Case& c : cases) {
    // Set to xml first so the check below proves the reader reported openStep.
    auto format = PropertyListFormat::xml;
    std::string error;
    auto value = PropertyListSerialization::propertyListWithData(c.bytes, &format, &error);
    // ASSERT stops at the first unreadable case and prints its name with the reader's error.
    ASSERT_TRUE(value) << c.name << ": " << error;
    EXPECT_EQ(*value, c.expected) << c.name;
    EXPECT_EQ(format, PropertyListFormat::openStep) << c.name;
  }
}

TEST(OpenStepPropertyList, XmlStaysWithTheXmlReader) {
  // libplist reads XML without the <plist> element too; such text must not go to the OpenStep
  // reader. Text beginning with "<" that neither reader takes keeps the XML reader's error.
  auto format = PropertyListFormat::binary;
  // Leading spaces and then "<": this goes to the XML reader even without a <plist> element.
  auto value = PropertyListSerialization::propertyListWithData(bytesOf("  <dict><key>a</key><true/></dict>"), &format);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, PropertyListValue(PropertyListDictionary{{"a", true}}));
  EXPECT_EQ(format, PropertyListFormat::binary);

  // An unclosed <plist> and an unclosed data block both start with "<", so both must come back
  // with the XML reader's wording, not an OpenStep message.
  for (const char* text : {"<plist><dict>", "<0fbd"}) {
    std::string error;
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData(bytesOf(text), &format, &error));
    EXPECT_EQ(error, "The data is not a readable property list.") << text;
  }
}

TEST(OpenStepPropertyList, RefusesMalformedText) {
  // Each loop runs kMaximumDepth + 2 times, two levels more than the maximum depth.
  std::string deep;
  for (int i = 0; i <= PropertyListSerialization::kMaximumDepth + 1; ++i) deep += "(";
  for (int i = 0; i <= PropertyListSerialization::kMaximumDepth + 1; ++i) deep += ")";
  // The outer array plus kMaximumContainers + 1 empty ones: kMaximumContainers + 2 arrays in all.
  std::string manyArrays = "(";
  for (std::size_t i = 0; i <= PropertyListSerialization::kMaximumContainers; ++i) manyArrays += "(),";
  manyArrays += ")";
  // kMaximumKeys + 1 entries all named k, so the limit must count keys as they are read, repeats
  // included.
  std::string manyKeys = "{";
  for (std::size_t i = 0; i <= PropertyListSerialization::kMaximumKeys; ++i) manyKeys += "k=v;";
  manyKeys += "}";
  // A raw NUL byte inside a quoted string.
  std::string nul = "{ a = \"x";
  nul.push_back('\0');
  nul += "\"; }";
  auto oddUtf16 = utf16Of("( a )", true);
  // Dropping the last byte leaves an odd byte count, half a code unit.
  oddUtf16.pop_back();
  // Big-endian mark, then a high surrogate followed by an ordinary unit instead of a low
  // surrogate.
  std::vector<uint8_t> loneSurrogate = {0xFE, 0xFF, 0x00, 0x61, 0xD8, 0x3C, 0x00, 0x62};

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;  // a fragment of the error
  };
  // Each reason is only a fragment looked up in the error, so the message may say more around it.
  const Case cases[] = {
      {"only a comment", bytesOf("  // nothing"), "ends where a value should be"},
      {"missing semicolon", bytesOf("{ a = b }"), "';' is missing"},
      {"missing equals sign", bytesOf("{ a b; }"), "'=' is missing"},
      {"array as key", bytesOf("{ (a) = b; }"), "key is not a string"},
      {"data as key", bytesOf("{ <00> = b; }"), "key is not a string"},
      {"missing comma", bytesOf("( a b )"), "',' or ')' is missing"},
      {"two commas", bytesOf("( a,, b )"), "cannot start with ','"},
      {"unclosed dictionary", bytesOf("{ a = b;"), "dictionary is not closed"},
      {"unclosed array", bytesOf("( a,"), "array is not closed"},
      {"unterminated string", bytesOf("{ a = \"b; }"), "quoted string is not closed"},
      {"string ends in a backslash", bytesOf("\"b\\"), "quoted string is not closed"},
      {"unterminated comment", bytesOf("{ a = b; } /* tail"), "comment is not closed"},
      {"unterminated data", bytesOf("{ d = <0fbd "), "data block is not closed"},
      {"odd hex digits", bytesOf("{ d = <0fb>; }"), "pairs of hexadecimal digits"},
      {"hex pair split by a space", bytesOf("{ d = <0 f>; }"), "pairs of hexadecimal digits"},
      {"not hex", bytesOf("{ d = <0g>; }"), "pairs of hexadecimal digits"},
      {"trailing text", bytesOf("{ a = b; } c"), "text follows the root object"},
      {"two words", bytesOf("no list"), "text follows the root object"},
      {"NUL byte", bytesOf(nul), "NUL"},
      {"octal NUL", bytesOf(R"("a\000b")"), "NUL"},
      {"unicode NUL", bytesOf(R"("a\U0000b")"), "NUL"},
      {"octal above 377", bytesOf(R"("\400")"), "octal"},
      {"\\U without digits", bytesOf(R"("\Ux")"), "hexadecimal digits"},
      {"lone high surrogate", bytesOf(R"("\UD83C")"), "half a character"},
      {"lone low surrogate", bytesOf(R"("\UDFB9")"), "half a character"},
      {"invalid UTF-8", bytesOf("\"\xC3\x28\""), "UTF-8"},
      {"odd UTF-16", oddUtf16, "UTF-16"},
      {"UTF-16 lone surrogate", loneSurrogate, "UTF-16"},
      {"error names its line", bytesOf("{\n a = b;\n c = d\n}"), "in line 4"},
      {"nested too deeply", bytesOf(deep), "nested too deeply"},
      {"too many arrays", bytesOf(manyArrays), "too many arrays"},
      {"too many keys", bytesOf(manyKeys), "too many keys"},
  };
  // On failure the format must still hold xml, the value it had before the call.
  for (const Case& c : cases) {
    auto format = PropertyListFormat::xml;
    std::string error;
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData(c.bytes, &format, &error)) << c.name;
    // An empty error yields npos here, so a refusal without a message fails too.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(format, PropertyListFormat::xml) << c.name;
  }
}

}  // namespace
