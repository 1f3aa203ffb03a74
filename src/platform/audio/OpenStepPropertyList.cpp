/*
 * Reads OpenStep-style property list text into PropertyListValue trees. readOpenStepPropertyList
 * gets the text without a byte order mark, rejects invalid UTF-8 and NUL characters, and hands the
 * text to Parser. Parser walks it with one cursor, dispatching on each value's first character to
 * readers for dictionaries, arrays, data and strings, which recurse through parseValue. Values,
 * containers, keys and depth are counted against the PropertyListSerialization limits. Only the
 * first failure is kept, and any failure makes the whole read return nothing.
 */
#include "platform/audio/OpenStepPropertyList.hpp"

#include <cstring>
#include <string_view>

#include "platform/audio/PropertyListSerialization.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/UTF8.hpp"

namespace platform {
namespace {

// Only the six ASCII white-space characters; other Unicode spaces count as text.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A key or value starting with one of these is read as an unquoted string, so 12 or -1.5 come back
// as strings.
bool isUnquotedCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// A recursive-descent reader over UTF-8 text without NUL characters. Each parse function
// returns nothing after it has recorded the first failure.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Space and comments may surround exactly one root value. Empty text fails with "the text ends
  // where a value should be".
  std::optional<PropertyListValue> parseDocument(std::string& error) {
    std::optional<PropertyListValue> root;
    if (skipSpace()) root = parseValue(0);
    if (root && !(skipSpace() && atEnd())) {
      fail("text follows the root object");
      root.reset();
    }
    if (!root) error = error_;
    return root;
  }

 private:
  bool atEnd() const { return at_ >= text_.size(); }
  // Does not check bounds; every caller checks atEnd or the index first.
  char peek() const { return text_[at_]; }

  // Records the first failure with the line it happened on.
  void fail(std::string_view reason) {
    if (!error_.empty()) return;
    std::size_t line = 1;
    for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) line += text_[i] == '\n' ? 1 : 0;
    error_ = "The text is not a readable OpenStep property list: " + std::string(reason) + " in line " +
             std::to_string(line) + ".";
  }
  // Limit errors use fixed texts without a line number and, like fail, never replace an earlier
  // error.
  void failWithLimit(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }

  // Skips white space and comments; false after an unterminated block comment.
  bool skipSpace() {
    while (!atEnd()) {
      if (isSpace(peek())) {
        ++at_;
      } else if (text_.substr(at_).starts_with("//")) {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(at_).starts_with("/*")) {
        const std::size_t end = text_.find("*/", at_ + 2);
        if (end == std::string_view::npos) {
          fail("a comment is not closed");
          return false;
        }
        at_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  bool countValue() {
    // Every value counts, dictionary values and array elements included; keys are counted
    // separately in parseDictionary.
    if (++values_ > PropertyListSerialization::kMaximumReferences) {
      failWithLimit(PropertyListSerialization::kTooManyValues);
      return false;
    }
    return true;
  }

  bool enterContainer(int depth) {
    // The root container is at depth 0 and each nested value one deeper; the test is >, so a depth
    // equal to kMaximumDepth still passes.
    if (depth > PropertyListSerialization::kMaximumDepth) {
      failWithLimit(PropertyListSerialization::kNestedTooDeeply);
      return false;
    }
    if (++containers_ > PropertyListSerialization::kMaximumContainers) {
      failWithLimit(PropertyListSerialization::kTooManyContainers);
      return false;
    }
    return true;
  }

  std::optional<PropertyListValue> parseValue(int depth) {
    if (atEnd()) {
      fail("the text ends where a value should be");
      return std::nullopt;
    }
    if (!countValue()) return std::nullopt;
    const char c = peek();
    if (c == '{') return parseDictionary(depth);
    if (c == '(') return parseArray(depth);
    if (c == '<') return parseData();
    if (c == '"' || isUnquotedCharacter(c)) {
      auto text = parseString();
      if (!text) return std::nullopt;
      return PropertyListValue(std::move(*text));
    }
    // For example a ';' or '}' where a value should be fails here.
    fail("a value cannot start with '" + std::string(1, c) + "'");
    return std::nullopt;
  }

  std::optional<PropertyListValue> parseDictionary(int depth) {
    if (!enterContainer(depth)) return std::nullopt;
    ++at_;  // {
    PropertyListDictionary dictionary;
    while (true) {
      if (!skipSpace()) return std::nullopt;
      if (atEnd()) {
        fail("a dictionary is not closed");
        return std::nullopt;
      }
      if (peek() == '}') {
        ++at_;
        return PropertyListValue(std::move(dictionary));
      }
      // Keys can only be strings, quoted or unquoted, so a dictionary, array or data block as a
      // key fails.
      if (peek() != '"' && !isUnquotedCharacter(peek())) {
        fail("a key is not a string");
        return std::nullopt;
      }
      // Counted before the key is read, so a key that then fails still counts.
      if (++keys_ > PropertyListSerialization::kMaximumKeys) {
        failWithLimit(PropertyListSerialization::kTooManyKeys);
        return std::nullopt;
      }
      auto key = parseString();
      if (!key || !skipSpace()) return std::nullopt;
      if (atEnd() || peek() != '=') {
        fail("'=' is missing after a key");
        return std::nullopt;
      }
      ++at_;
      if (!skipSpace()) return std::nullopt;
      auto value = parseValue(depth + 1);
      if (!value || !skipSpace()) return std::nullopt;
      if (atEnd() || peek() != ';') {
        fail("';' is missing after a value in a dictionary");
        return std::nullopt;
      }
      ++at_;
      // A repeated key: the later entry wins.
      dictionary.insert_or_assign(std::move(*key), std::move(*value));
    }
  }

  std::optional<PropertyListValue> parseArray(int depth) {
    if (!enterContainer(depth)) return std::nullopt;
    ++at_;  // (
    PropertyListArray array;
    while (true) {
      if (!skipSpace()) return std::nullopt;
      if (atEnd()) {
        fail("an array is not closed");
        return std::nullopt;
      }
      if (peek() == ')') {
        ++at_;
        return PropertyListValue(std::move(array));
      }
      auto element = parseValue(depth + 1);
      // After a ',' the loop returns to the top and accepts ')', so (a, b,) reads two elements;
      // (,) fails in parseValue.
      if (!element || !skipSpace()) return std::nullopt;
      array.push_back(std::move(*element));
      if (atEnd()) {
        fail("an array is not closed");
        return std::nullopt;
      }
      if (peek() == ',') {
        ++at_;
      } else if (peek() != ')') {
        fail("',' or ')' is missing after a value in an array");
        return std::nullopt;
      }
    }
  }

  std::optional<PropertyListValue> parseData() {
    ++at_;  // <
    PropertyListData data;
    while (true) {
      while (!atEnd() && isSpace(peek())) ++at_;
      if (atEnd()) {
        fail("a data block is not closed");
        return std::nullopt;
      }
      if (peek() == '>') {
        ++at_;
        return PropertyListValue(std::move(data));
      }
      const int high = hexDigitValue(peek());
      // A lone digit before '>' or the end of the text has no partner and fails.
      const int low = at_ + 1 < text_.size() ? hexDigitValue(text_[at_ + 1]) : -1;
      if (high < 0 || low < 0) {
        fail("a data block holds something other than pairs of hexadecimal digits");
        return std::nullopt;
      }
      // The first digit is the high nibble: <0a1b> gives the bytes 0x0a and 0x1b.
      data.push_back(static_cast<uint8_t>((high << 4) | low));
      at_ += 2;
    }
  }

  std::optional<std::string> parseString() {
    if (peek() != '"') {
      const std::size_t start = at_;
      while (!atEnd() && isUnquotedCharacter(peek())) ++at_;
      return std::string(text_.substr(start, at_ - start));
    }
    ++at_;  // "
    std::string text;
    while (true) {
      // Copy the run up to the next quote or backslash at once.
      const std::size_t stop = text_.find_first_of("\"\\", at_);
      // No further quote or backslash anywhere means the string never closes.
      if (stop == std::string_view::npos) {
        at_ = text_.size();
        fail("a quoted string is not closed");
        return std::nullopt;
      }
      text.append(text_.substr(at_, stop - at_));
      // Steps past the quote or backslash; after a backslash, parseEscape reads the next
      // character.
      at_ = stop + 1;
      if (text_[stop] == '"') return text;
      if (!parseEscape(text)) return std::nullopt;
    }
  }

  // Reads the escape after a backslash into `text`.
  bool parseEscape(std::string& text) {
    if (atEnd()) {
      fail("a quoted string is not closed");
      return false;
    }
    // The escape character is consumed here in every case.
    const char c = text_[at_++];
    switch (c) {
      case 'a': text += '\a'; return true;
      case 'b': text += '\b'; return true;
      case 'f': text += '\f'; return true;
      case 'n': text += '\n'; return true;
      case 'r': text += '\r'; return true;
      case 't': text += '\t'; return true;
      case 'v': text += '\v'; return true;
      case 'U': return parseUnicodeEscape(text);
      default: break;
    }
    if (c >= '0' && c <= '7') {
      // Up to three octal digits name a character from U+0000 to U+00FF.
      char32_t value = static_cast<char32_t>(c - '0');
      // At most three digits in all: \1234 reads \123 followed by a literal 4, and \400 fails as
      // above 0xFF.
      for (int digits = 1; digits < 3 && !atEnd() && peek() >= '0' && peek() <= '7'; ++digits) {
        value = value * 8 + static_cast<char32_t>(text_[at_++] - '0');
      }
      if (value > 0xFF) {
        fail("an octal escape is larger than \\377");
        return false;
      }
      // Encoded as UTF-8, so \351 adds two bytes, and \0 fails as a NUL.
      return appendCharacter(text, value);
    }
    // Any other character stands for itself: \" and \\ as well as, say, \'.
    text += c;
    return true;
  }

  // One to four hexadecimal digits; a high surrogate must be followed by a \U escape of a low one.
  std::optional<char32_t> readUnicodeDigits() {
    char32_t value = 0;
    int digits = 0;
    // Stops at four digits or the first non-hex character: \U41g reads 0x41 and leaves g as text.
    for (; digits < 4 && !atEnd() && hexDigitValue(peek()) >= 0; ++digits) {
      value = value * 16 + static_cast<char32_t>(hexDigitValue(text_[at_++]));
    }
    if (digits == 0) {
      fail("\\U is not followed by hexadecimal digits");
      return std::nullopt;
    }
    return value;
  }

  bool parseUnicodeEscape(std::string& text) {
    auto value = readUnicodeDigits();
    if (!value) return false;
    if (isHighSurrogate(*value)) {
      // The low half must follow at once as another \U escape.
      if (!text_.substr(at_).starts_with("\\U")) {
        fail("a \\U escape holds half a character");
        return false;
      }
      at_ += 2;
      auto low = readUnicodeDigits();
      if (!low) return false;
      if (!isLowSurrogate(*low)) {
        fail("a \\U escape holds half a character");
        return false;
      }
      // Combines the halves: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      value = 0x10000 + ((*value - 0xD800) << 10) + (*low - 0xDC00);
    } else if (isLowSurrogate(*value)) {
      fail("a \\U escape holds half a character");
      return false;
    }
    return appendCharacter(text, *value);
  }

  bool appendCharacter(std::string& text, char32_t value) {
    // A NUL from \0 or \U0 is refused, in line with the NUL check on the raw text.
    if (value == 0) {
      fail("a string holds a NUL character");
      return false;
    }
    appendUTF8(text, value);
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t values_ = 0;
  std::size_t containers_ = 0;
  std::size_t keys_ = 0;
  std::string error_;
};

}  // namespace

std::optional<PropertyListValue> readOpenStepPropertyList(std::span<const uint8_t> bytes, std::string& error) {
  std::string decoded;
  // decoded stays in scope for the whole parse, since the returned view may refer to it.
  const std::optional<std::string_view> text = textWithoutByteOrderMark(bytes, decoded);
  if (!text) {
    error = "The OpenStep text is not valid UTF-16.";
    return std::nullopt;
  }
  if (!isValidUTF8(*text)) {
    error = "The OpenStep text is not valid UTF-8.";
    return std::nullopt;
  }
  // Refused up front, so the parser can work on text without NUL.
  if (text->find('\0') != std::string_view::npos) {
    error = "The OpenStep text holds a NUL character.";
    return std::nullopt;
  }
  return Parser(*text).parseDocument(error);
}

}  // namespace platform
