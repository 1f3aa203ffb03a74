/*
 * Tests the property list reader and writer in XML and binary form, together with the limits that
 * refuse input before libplist reads it. binaryList builds binary lists byte by byte so a test
 * controls offset width, reference width and the root object; sample gives a dictionary with each
 * value kind the round trip keeps. The reader reports the format it found through an out parameter
 * and its reason through an error string; tests set the format beforehand so a change shows. Later
 * tests cover XML character references, comments and CDATA, malformed or hostile input in both
 * forms, and values the writer refuses.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/PropertyListSerialization.hpp"
#include "platform/core/Files.hpp"

namespace {

using namespace platform;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// XML declaration, doctype and opening plist element; tests append a body and the closing tags.
const char* kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// A binary list built by hand: objects in order, offsets of `offsetSize` bytes (zero-filled above
// eight) and references as the objects spell them. The offset table must stay below 256 bytes.
std::vector<uint8_t> binaryList(const std::vector<std::vector<uint8_t>>& objects, uint8_t top = 0,
                                uint8_t offsetSize = 1, uint8_t refSize = 1) {
  // The 8-byte magic; object positions are counted from the start of this header.
  std::vector<uint8_t> out = bytesOf("bplist00");
  std::vector<uint8_t> offsets;
  for (const auto& object : objects) {
    // Each offset is offsetSize - 1 zero bytes followed by the position's low byte, so positions
    // must stay below 256 whatever the width: width 2 and position 9 give 00 09.
    offsets.insert(offsets.end(), offsetSize - 1, 0);
    offsets.push_back(static_cast<uint8_t>(out.size()));
    out.insert(out.end(), object.begin(), object.end());
  }
  // Where the offset table starts, written into the trailer's last eight bytes below.
  const uint64_t table = out.size();
  out.insert(out.end(), offsets.begin(), offsets.end());
  // 32-byte trailer: byte 6 the offset width, byte 7 the reference width, byte 15 the low byte of
  // the object count, byte 23 the root index, bytes 24 to 31 the table position.
  std::vector<uint8_t> trailer(32, 0);
  trailer[6] = offsetSize;
  trailer[7] = refSize;
  trailer[15] = static_cast<uint8_t>(objects.size());
  trailer[23] = top;
  // Big-endian: i = 0 puts the lowest byte of table at index 31.
  for (int i = 0; i < 8; ++i) trailer[31 - i] = static_cast<uint8_t>(table >> (8 * i));
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

// One value of each kind the round trip keeps, with empty containers nested one level down.
PropertyListValue sample() {
  PropertyListDictionary inner{{"empty array", PropertyListArray{}}, {"empty dict", PropertyListDictionary{}}};
  // large is 2^53 + 1, which a double cannot hold exactly, so it comes back equal only if integers
  // stay 64-bit integers.
  return PropertyListDictionary{
      {"bool", true},
      {"negative", int64_t{-5}},
      {"large", int64_t{9007199254740993}},
      {"real", 0.012000000104308128},
      {"text", "Grüße <&> \"x\""},
      {"data", PropertyListData{0, 1, 254, 255}},
      {"list", PropertyListArray{1, 2.5, "drei", false}},
      {"inner", inner},
  };
}

TEST(PropertyListSerialization, ValuesSurviveXmlAndBinary) {
  for (auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
    // Writes sample in this format, reads it back and expects an equal value and the same format
    // found.
    auto bytes = PropertyListSerialization::dataWithPropertyList(sample(), format);
    ASSERT_TRUE(bytes);
    auto found = PropertyListFormat::xml;
    auto back = PropertyListSerialization::propertyListWithData(*bytes, &found);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sample());
    EXPECT_EQ(found, format);
  }
  auto xml = PropertyListSerialization::dataWithPropertyList(sample(), PropertyListFormat::xml);
  // XML output starts with the XML declaration.
  EXPECT_EQ(std::string(xml->begin(), xml->begin() + 5), "<?xml");
}

TEST(PropertyListSerialization, ReadsBinaryListsWithWideOffsetsAndReferences) {
  const PropertyListValue expected = PropertyListDictionary{{"a", PropertyListArray{int64_t{1}}}};
  // All sixteen pairs of offset and reference widths.
  for (uint8_t offsetSize : {1, 2, 4, 8}) {
    for (uint8_t refSize : {1, 2, 4, 8}) {
      // {"a": [1]}: a dictionary, its key, its array and the array's number.
      auto ref = [&](uint8_t index) {
        // A reference is refSize bytes, big-endian, with the index in the last byte: width 4 and
        // index 3 give 00 00 00 03.
        std::vector<uint8_t> bytes(refSize, 0);
        bytes.back() = index;
        return bytes;
      };
      std::vector<uint8_t> dictionary = {0xD1};
      for (uint8_t index : {1, 2}) {
        const auto bytes = ref(index);
        dictionary.insert(dictionary.end(), bytes.begin(), bytes.end());
      }
      std::vector<uint8_t> array = {0xA1};
      const auto last = ref(3);
      array.insert(array.end(), last.begin(), last.end());
      // Root index 0, the dictionary.
      auto value = PropertyListSerialization::propertyListWithData(
          binaryList({dictionary, {0x51, 'a'}, array, {0x10, 1}}, 0, offsetSize, refSize));
      // Prints the widths of a failing pair.
      ASSERT_TRUE(value) << int(offsetSize) << " " << int(refSize);
      EXPECT_EQ(*value, expected);
    }
  }
}

TEST(PropertyListSerialization, ReadsHandWrittenXml) {
  const std::string xml = std::string(kXmlHead) +
                          "<dict><key>a</key><integer>-3</integer><key>b</key><real>0.5</real>"
                          "<key>c</key><data>AAH/</data><key>d</key><array><true/><string>x&amp;y</string></array>"
                          "</dict></plist>";
  // The data element is base64 for bytes 0, 1 and 255, and &amp; reads as &.
  auto value = PropertyListSerialization::propertyListWithData(bytesOf(xml));
  ASSERT_TRUE(value);
  const PropertyListValue expected = PropertyListDictionary{
      {"a", int64_t{-3}}, {"b", 0.5}, {"c", PropertyListData{0, 1, 255}}, {"d", PropertyListArray{true, "x&y"}}};
  EXPECT_EQ(*value, expected);
}

// Text editors and other tools save XML with a byte-order mark, or as UTF-16.
TEST(PropertyListSerialization, ReadsXmlWithAByteOrderMarkAndInUtf16) {
  const std::string utf8 = std::string(kXmlHead) +
                           "<dict><key>name</key><string>Grüße \xF0\x9F\x8E\xB9 &lt;1&gt;</string></dict></plist>";
  // A newline and a space come before the declaration, and the last character lies above the
  // 16-bit range, so the literal stores it as a surrogate pair.
  const std::u16string text = u"\n <?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist version=\"1.0\">"
                              u"<dict><key>name</key><string>Grüße \U0001F3B9 &lt;1&gt;</string></dict></plist>";
  // Writes a byte-order mark, then each UTF-16 unit in the chosen byte order.
  auto utf16 = [&](bool bigEndian) {
    std::vector<uint8_t> out = bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    for (char16_t unit : text) {
      const auto high = static_cast<uint8_t>(unit >> 8);
      const auto low = static_cast<uint8_t>(unit & 0xFF);
      out.push_back(bigEndian ? high : low);
      out.push_back(bigEndian ? low : high);
    }
    return out;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"UTF-8 with a byte-order mark", bytesOf("\xEF\xBB\xBF" + utf8)},
      {"byte-order mark and white space", bytesOf("\xEF\xBB\xBF \r\n" + utf8)},
      {"UTF-16, little-endian", utf16(false)},
      {"UTF-16, big-endian", utf16(true)},
  };
  const PropertyListValue expected = PropertyListDictionary{{"name", "Grüße \xF0\x9F\x8E\xB9 <1>"}};
  for (const auto& c : cases) {
    auto format = PropertyListFormat::xml;
    std::string error;
    auto value = PropertyListSerialization::propertyListWithData(c.bytes, &format, &error);
    ASSERT_TRUE(value) << c.name << ": " << error;
    EXPECT_EQ(*value, expected) << c.name;
    // UTF-16 and UTF-8 with a mark are still reported as xml.
    EXPECT_EQ(format, PropertyListFormat::xml) << c.name;
  }

  // UTF-16 that is cut in the middle of a code unit is no text.
  std::vector<uint8_t> cut = utf16(false);
  cut.pop_back();
  std::string error;
  // A null format pointer is accepted when only the value or the error is wanted.
  EXPECT_FALSE(PropertyListSerialization::propertyListWithData(cut, nullptr, &error));
  EXPECT_NE(error.find("UTF-16"), std::string::npos) << error;
}

// libplist decodes each character reference by moving the rest of its text: a text full of them
// at the size cap would take it many minutes. Such a list is refused before libplist sees it,
// while texts with references within the limit read as before.
TEST(PropertyListSerialization, CharacterReferencesAreBoundedByTheirDecodingWork) {
  const std::string open = std::string(kXmlHead) + "<dict><key>name</key><string>";
  const std::string close = "</string></dict></plist>";
  std::string atCap = open;
  // Adds "&amp;" while the whole text, closing tags included, still fits in kMaximumSize, so the
  // size check passes and only the reference limit can refuse it.
  atCap.reserve(PropertyListSerialization::kMaximumSize);
  while (atCap.size() + 5 + close.size() <= PropertyListSerialization::kMaximumSize) atCap += "&amp;";
  atCap += close;

  const auto start = std::chrono::steady_clock::now();
  std::string error;
  EXPECT_FALSE(PropertyListSerialization::propertyListWithData(bytesOf(atCap), nullptr, &error));
  // The exact constant, not a fragment, so no other check may fire first.
  EXPECT_EQ(error, PropertyListSerialization::kTooManyReferences);
  // A generous bound that only a gross fault misses: decoding the text takes minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  std::string text;
  std::string within = open;
  // 2000 rounds of seven references, 14000 in all, named and numeric; text collects what they
  // decode to.
  for (int i = 0; i < 2000; ++i) {
    within += "&lt;&gt;&amp;&quot;&apos;&#65;&#x42;";
    text += "<>&\"'AB";
  }
  within += close;
  auto value = PropertyListSerialization::propertyListWithData(bytesOf(within), nullptr, &error);
  ASSERT_TRUE(value) << error;
  EXPECT_EQ(*value, PropertyListValue(PropertyListDictionary{{"name", text}}));
}

// Nothing in a comment or a CDATA section is decoded, so its "&" characters cost nothing and a
// long one reads. References around them, or behind markup that only looks like the start of
// one (inside an attribute, a processing instruction or a document type's declarations, or a
// comment whose end is unclear), are still bounded.
TEST(PropertyListSerialization, CommentsAndCDataSectionsHoldNoReferences) {
  // 140 KiB of bare "&" per block, placed in four spots: a comment before the root, a comment
  // inside the dictionary, a CDATA section and a comment inside a string.
  const std::string ampersands(140 * 1024, '&');
  const std::string preset = std::string(kXmlHead) + "<!-- " + ampersands + " <dict><key>x</key> -->\n<dict>" +
                             "<!--" + ampersands + "--><key>name</key><string><![CDATA[" + ampersands +
                             "]]></string><key>note</key><string>a<!--" + ampersands + "-->b&amp;c</string>" +
                             "</dict></plist>";
  std::string error;
  auto value = PropertyListSerialization::propertyListWithData(bytesOf(preset), nullptr, &error);
  ASSERT_TRUE(value) << error;
  // The comment inside the note drops out, leaving a, b and the decoded &.
  EXPECT_EQ(*value, PropertyListValue(PropertyListDictionary{{"name", ampersands}, {"note", std::string("ab&c")}}));

  std::string references;
  for (int i = 0; i < 200000; ++i) references += "&amp;";  // libplist: seconds; refused at once
  const std::string text = "<dict><key>name</key><string>" + references + "</string></dict>";
  // In each case the references lie outside any real comment or CDATA section, so each must hit
  // the reference limit.
  struct Case {
    const char* name;
    std::string xml;
  } cases[] = {
      {"after a CDATA section", "<dict><key>name</key><string><![CDATA[&&]]>" + references + "</string></dict>"},
      {"before a comment", "<dict><key>name</key><string>" + references + "<!-- & --></string></dict>"},
      {"behind an attribute", "<dict a=\"<!--\"><key>name</key><string>" + references + "</string></dict> -->"},
      {"behind an instruction", "<?note <!-- ?>" + text + "<!-- -->"},
      {"behind declarations", "<!DOCTYPE plist [ <!-- ]>" + text + " --> ]>"},
      {"behind an unclear comment", "<!--> <![CDATA[ -->" + text + "]]>"},
  };
  for (const Case& c : cases) {
    // A head without a doctype; the declarations case brings its own.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + c.xml + "</plist>";
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData(bytesOf(xml), nullptr, &error)) << c.name;
    // Each refusal must come from the reference limit itself.
    EXPECT_EQ(error, PropertyListSerialization::kTooManyReferences) << c.name;
  }
}

TEST(PropertyListSerialization, RefusesBadInputWithReason) {
  std::string deep = kXmlHead;
  // 20000 nested arrays; the expected reason is the array count, not the depth.
  for (int i = 0; i < 20000; ++i) deep += "<array>";
  for (int i = 0; i < 20000; ++i) deep += "</array>";
  deep += "</plist>";

  // Object 0 lists object 1 twice; every further array lists the next one twice too: copying
  // shared arrays would expand to 2^30 nodes.
  std::vector<std::vector<uint8_t>> shared;
  // Array i lists object i + 1 twice for i from 0 to 29, and object 30 is the integer every path
  // ends at.
  for (uint8_t i = 0; i < 30; ++i) shared.push_back({0xA2, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)});
  shared.push_back({0x10, 7});

  std::string manyKeys = std::string(kXmlHead) + "<dict>";
  // kMaximumKeys + 1 entries, all with the same key.
  for (std::size_t i = 0; i <= PropertyListSerialization::kMaximumKeys; ++i) manyKeys += "<key>k</key><true/>";
  manyKeys += "</dict></plist>";

  // One array that lists the same value more often than the reader copies values.
  std::vector<uint8_t> manyRefs = {0xAF, 0x12};
  const uint32_t refCount = PropertyListSerialization::kMaximumReferences + 1;
  for (int i = 3; i >= 0; --i) manyRefs.push_back(static_cast<uint8_t>(refCount >> (8 * i)));
  // Zero-filled one-byte references all point at object 0, so one small value is listed refCount
  // times; root index 1 below makes this array the root.
  manyRefs.resize(manyRefs.size() + refCount, 0);

  std::string xmlWithNul = std::string(kXmlHead) + "<dict><key>a";
  xmlWithNul.push_back('\0');
  xmlWithNul += "b</key><true/></dict></plist>";

  // Root arrays whose second object holds malformed UTF-8 text or a date.
  std::vector<uint8_t> invalidText = binaryList({{0xA1, 1}, {0x52, 0xC3, 0x28}});
  std::vector<uint8_t> date = binaryList({{0xA1, 1}, {0x33, 0, 0, 0, 0, 0, 0, 0, 0}});
  // An array whose only reference is itself.
  std::vector<uint8_t> cycle = binaryList({{0xA1, 0}});
  std::vector<uint8_t> truncated = binaryList({{0xA1, 1}, {0x10, 7}});
  // Cutting 5 bytes shortens the list, so its last 32 bytes no longer form the trailer that was
  // written.
  truncated.resize(truncated.size() - 5);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    PropertyListFormat format;
    const char* reason = "";  // a fragment of the error, where it matters which check refused
  };
  // A refused binary list still reports binary, while refused XML or text leaves the format at
  // xml.
  const Case cases[] = {
      {"empty", {}, PropertyListFormat::xml},
      {"not a list", bytesOf("just some text"), PropertyListFormat::xml},
      {"unclosed XML", bytesOf(std::string(kXmlHead) + "<dict><key>a</key>"), PropertyListFormat::xml},
      {"nested too deeply", bytesOf(deep), PropertyListFormat::xml, "too many arrays"},
      {"oversized", std::vector<uint8_t>(PropertyListSerialization::kMaximumSize + 1, ' '), PropertyListFormat::xml,
       "larger"},
      {"too many keys", bytesOf(manyKeys), PropertyListFormat::xml, "too many keys"},
      {"shared arrays", binaryList(shared), PropertyListFormat::binary, "shares"},
      {"too many references", binaryList({{0x09}, manyRefs}, 1), PropertyListFormat::binary, "too many values"},
      // libplist aborts on such keys instead of refusing them.
      {"key holds NUL", binaryList({{0xD1, 1, 2}, {0x62, 0, 0x41, 0, 0}, {0x10, 1}}), PropertyListFormat::binary,
       "NUL"},
      {"key is a number", binaryList({{0xD1, 1, 2}, {0x10, 1}, {0x10, 2}}), PropertyListFormat::binary, "not a text"},
      {"key is an array", binaryList({{0xD1, 1, 2}, {0xA0}, {0x10, 2}}), PropertyListFormat::binary, "not a text"},
      {"ASCII key holds NUL", binaryList({{0xD1, 1, 2}, {0x53, 'a', 0, 'b'}, {0x10, 1}}), PropertyListFormat::binary,
       "NUL"},
      {"nested key holds NUL", binaryList({{0xA1, 1}, {0xD1, 2, 3}, {0x62, 0, 0x41, 0, 0}, {0x10, 1}}),
       PropertyListFormat::binary, "NUL"},
      // Layouts that libplist reads differently from plain big-endian numbers, each hiding a key
      // with a NUL: refused as a whole.
      {"key length of 16 bytes",
       binaryList({{0xD1, 1, 2}, {0x6F, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0x41, 0, 0}, {0x10, 1}}),
       PropertyListFormat::binary, "not a readable binary"},
      {"offsets of 16 bytes", binaryList({{0xD1, 1, 2}, {0x62, 0, 0x41, 0, 0}, {0x10, 1}}, 0, 16),
       PropertyListFormat::binary, "not a readable binary"},
      {"offsets of 3 bytes", binaryList({{0xD1, 1, 2}, {0x62, 0, 0x41, 0, 0}, {0x10, 1}}, 0, 3),
       PropertyListFormat::binary, "not a readable binary"},
      {"references of 5 bytes",
       binaryList({{0xD1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}, {0x62, 0, 0x41, 0, 0}, {0x10, 1}}, 0, 1, 5),
       PropertyListFormat::binary, "not a readable binary"},
      // A key whose offset points into the file header, at a text that runs on into a NUL.
      {"key in the header", *readFile(MIDI_IDEAS_SOURCE_DIR "/fuzz/corpus/property_list/plist-nul-key.bplist"),
       PropertyListFormat::binary, "not a readable binary"},
      {"XML holds NUL", bytesOf(xmlWithNul), PropertyListFormat::xml, "NUL"},
      {"invalid UTF-8", invalidText, PropertyListFormat::binary, "UTF-8"},
      {"date", date, PropertyListFormat::binary, "date"},
      {"cycle", cycle, PropertyListFormat::binary},
      {"truncated binary", truncated, PropertyListFormat::binary},
  };
  // Starting at xml, so the binary cases prove the reader changed the format before refusing.
  for (const Case& c : cases) {
    auto format = PropertyListFormat::xml;
    std::string error;
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData(c.bytes, &format, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    // An empty reason matches any error, since find of an empty string returns 0.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(format, c.format) << c.name;
  }
}

TEST(PropertyListSerialization, WriterRefusesWhatCannotBeReadBack) {
  // An empty array wrapped kMaximumDepth + 1 times: kMaximumDepth + 2 levels in all.
  PropertyListValue deep = PropertyListArray{};
  for (int i = 0; i < PropertyListSerialization::kMaximumDepth + 1; ++i) deep = PropertyListArray{deep};
  // Malformed UTF-8 in a value, a NUL in a key and a NUL in a value; the explicit lengths keep the
  // NUL in the string.
  const PropertyListValue cases[] = {
      PropertyListDictionary{{"bad", std::string("\xC3\x28")}},
      PropertyListDictionary{{std::string("k\0y", 3), 1}},
      PropertyListArray{std::string("a\0b", 3)},
      deep,
  };
  for (const auto& value : cases) {
    std::string error;
    EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(value, PropertyListFormat::xml, &error));
    EXPECT_FALSE(error.empty());
  }
  // Writing is refused for the OpenStep format, which these tests only read.
  EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(sample(), PropertyListFormat::openStep));
}

}  // namespace
