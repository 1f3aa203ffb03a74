#pragma once
// A URL value: file URLs (a path) and web URLs (http, https and others, kept as text).
#include <optional>
#include <string>

namespace platform {

class Url {
 public:
  Url() = default;

  /// A file URL for an absolute or relative path (kept as given; "" gives an empty URL).
  static Url fileURL(std::string path);
  /// Parses "scheme:..." text; a text without a scheme is taken as a file path. Nothing for
  /// an empty text.
  static std::optional<Url> fromString(const std::string& text);

  bool isEmpty() const { return scheme_.empty() && path_.empty(); }
  bool isFileURL() const { return scheme_ == "file"; }
  /// "file", "http", ... in lower case.
  const std::string& scheme() const { return scheme_; }
  /// The file path of a file URL (decoded); the path part of a web URL.
  const std::string& path() const { return path_; }
  /// "file:///a/b%20c.mid" for files (percent-encoded); the original text for other URLs.
  std::string absoluteString() const;

  /// Last path component ("b c.mid"); "" for an empty path, "/" for the root.
  std::string lastPathComponent() const;
  /// Extension without the dot ("mid"); "" when there is none.
  std::string pathExtension() const;
  /// A URL with `component` appended to the path (one slash between).
  Url appendingPathComponent(const std::string& component) const;
  /// A URL with ".ext" appended to the path.
  Url appendingPathExtension(const std::string& extension) const;
  Url deletingLastPathComponent() const;
  Url deletingPathExtension() const;

  bool operator==(const Url& other) const = default;

 private:
  std::string scheme_;
  std::string path_;
  std::string text_;  // original text of non-file URLs
};

/// Percent-encodes a path for a file URL (keeps unreserved characters and '/').
std::string percentEncodePath(const std::string& path);
/// Decodes %XX escapes; malformed escapes are kept as they are.
std::string percentDecode(const std::string& text);

}  // namespace platform
