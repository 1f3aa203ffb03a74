/*
 * Parses text into a scheme, a path and, for non-file URLs, the original text, and derives new
 * URLs by editing the path. File URLs keep their path percent-decoded and encode it again only in
 * absoluteString; other URLs keep the text they were parsed from, which absoluteString returns.
 * The path helpers treat trailing slashes as absent, so "/a/b/" and "/a/b" have the same last
 * component.
 */
#include "platform/core/Url.hpp"

#include <cctype>

#include "platform/core/Format.hpp"

namespace platform {
namespace {

// Gives the position of the slash before the last component, ignoring trailing slashes: "/a/b/"
// gives 2, "/" gives 0, and a path with no slash gives npos.
std::string::size_type lastSlash(const std::string& path) {
  // A trailing slash does not count.
  auto end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  if (end == 0) return std::string::npos;
  return path.rfind('/', end - 1);
}

// A lone "/" survives, so "///" becomes "/".
std::string trimTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

Url Url::fileURL(std::string path) {
  Url url;
  if (path.empty()) return url;
  url.scheme_ = "file";
  url.path_ = std::move(path);
  return url;
}

std::optional<Url> Url::fromString(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto colon = text.find(':');
  // A scheme needs a leading letter and at least one character before the colon; a text like
  // "a/b:c" fails the character check below and becomes a file path.
  bool hasScheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(text[0]));
  if (hasScheme) {
    for (std::size_t i = 0; i < colon; ++i) {
      char c = text[i];
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
        hasScheme = false;
        break;
      }
    }
  }
  if (!hasScheme) return fileURL(text);
  std::string scheme = text.substr(0, colon);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string rest = text.substr(colon + 1);
  if (scheme == "file") {
    if (rest.rfind("//", 0) == 0) {
      rest = rest.substr(2);
      auto slash = rest.find('/');
      // "file://host/path": only an empty host or localhost names this machine.
      std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
      if (!host.empty() && host != "localhost") return std::nullopt;
      rest = slash == std::string::npos ? "/" : rest.substr(slash);
    }
    auto query = rest.find_first_of("?#");
    if (query != std::string::npos) rest = rest.substr(0, query);
    return fileURL(percentDecode(rest));
  }
  Url url;
  url.scheme_ = scheme;
  url.text_ = text;
  // The path of "http://host/a/b?x" is "/a/b".
  std::string afterAuthority = rest;
  if (afterAuthority.rfind("//", 0) == 0) {
    auto slash = afterAuthority.find('/', 2);
    afterAuthority = slash == std::string::npos ? "" : afterAuthority.substr(slash);
  }
  auto query = afterAuthority.find_first_of("?#");
  if (query != std::string::npos) afterAuthority = afterAuthority.substr(0, query);
  url.path_ = percentDecode(afterAuthority);
  return url;
}

std::string Url::absoluteString() const {
  if (isFileURL()) return "file://" + percentEncodePath(path_);
  return text_;
}

std::string Url::lastPathComponent() const {
  if (path_.empty()) return "";
  std::string trimmed = trimTrailingSlashes(path_);
  if (trimmed == "/") return "/";
  auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string Url::pathExtension() const {
  std::string last = lastPathComponent();
  auto dot = last.rfind('.');
  // A leading dot (".profile") or a trailing one ("a.") is not an extension; "a.tar.gz" gives
  // "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "";
  return last.substr(dot + 1);
}

Url Url::appendingPathComponent(const std::string& component) const {
  Url url = *this;
  // Exactly one slash joins the parts: "/a" plus "//b" gives "/a/b", and an empty path gives "/b".
  if (url.path_.empty() || url.path_.back() != '/') url.path_ += '/';
  std::string c = component;
  while (!c.empty() && c.front() == '/') c.erase(c.begin());
  url.path_ += c;
  if (!isFileURL() && !text_.empty()) url.text_ = text_ + (text_.back() == '/' ? "" : "/") + c;
  return url;
}

Url Url::appendingPathExtension(const std::string& extension) const {
  Url url = *this;
  // "/a/" with "mid" gives "/a.mid".
  url.path_ = trimTrailingSlashes(url.path_) + "." + extension;
  return url;
}

Url Url::deletingLastPathComponent() const {
  Url url = *this;
  std::string trimmed = trimTrailingSlashes(path_);
  auto slash = lastSlash(trimmed);
  // "/a/b" gives "/a/", "/a" gives "/", and a bare "b" gives "./".
  if (slash == std::string::npos) {
    url.path_ = "./";
  } else if (slash == 0) {
    url.path_ = "/";
  } else {
    url.path_ = trimmed.substr(0, slash + 1);
  }
  return url;
}

Url Url::deletingPathExtension() const {
  std::string ext = pathExtension();
  if (ext.empty()) return *this;
  Url url = *this;
  std::string trimmed = trimTrailingSlashes(path_);
  // Example: "/a/b.mid/" trims to "/a/b.mid" (8 characters); removing "mid" and its dot leaves
  // "/a/b".
  url.path_ = trimmed.substr(0, trimmed.size() - ext.size() - 1);
  return url;
}

std::string percentEncodePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // Each byte is handled on its own, so a multi-byte UTF-8 character becomes several %XX
    // escapes; a space becomes %20.
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string percentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' that is not followed by two hex digits, as in "%zz", is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexDigitValue(text[i + 1]);
      int lo = hexDigitValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace platform
