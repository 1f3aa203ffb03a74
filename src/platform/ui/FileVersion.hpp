#pragma once
// The version store of documents. Files here have one version only, the file itself: there are
// no other versions to remove and no conflict versions to resolve, so both questions have an
// empty answer. The interface lets documents keep the current version whatever the store holds.
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Error.hpp"
#include "platform/core/Url.hpp"

namespace platform {

class FileVersion {
 public:
  /// Removes every version of the item at `url` but the current one. Succeeds (there are none);
  /// fails only for a URL that is no file URL.
  static bool removeOtherVersionsOfItem(const Url& url, std::optional<Error>* error = nullptr);
  /// The versions of the item at `url` that conflict with it and are unresolved: none.
  static std::vector<std::shared_ptr<FileVersion>> unresolvedConflictVersionsOfItem(const Url& url);

  const Url& url() const { return url_; }
  bool isResolved() const { return resolved_; }
  void setResolved(bool resolved) { resolved_ = resolved; }

  explicit FileVersion(Url url) : url_(std::move(url)) {}

 private:
  Url url_;
  bool resolved_ = false;
};

}  // namespace platform
