#pragma once
// An error value handed to completion handlers and error hooks: a domain, a code and a text
// for people.
#include <string>

#include "platform/core/Status.hpp"

namespace platform {

struct Error {
  /// Where the error comes from ("platform.files", "platform.network", ...).
  std::string domain;
  /// A status code of the domain (for files: the `OSStatus` values of Status.hpp).
  int code = 0;
  /// What went wrong, in words.
  std::string localizedDescription;

  /// `Error Domain=<domain> Code=<code> "<description>"`, for log lines.
  std::string description() const {
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"";
  }

  /// A file error with a status code of Status.hpp.
  static Error file(OSStatus status, std::string text) { return Error{"platform.files", status, std::move(text)}; }
};

}  // namespace platform
