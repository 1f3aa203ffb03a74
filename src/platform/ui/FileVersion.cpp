/*
 * Answers version questions for plain files: removal fails only for a non-file URL, with paramErr,
 * and no conflict versions are ever reported.
 */
#include "platform/ui/FileVersion.hpp"

namespace platform {

bool FileVersion::removeOtherVersionsOfItem(const Url& url, std::optional<Error>* error) {
  if (!url.isFileURL()) {
    if (error) *error = Error::file(paramErr, "\"" + url.absoluteString() + "\" is no file URL.");
    return false;
  }
  return true;
}

std::vector<std::shared_ptr<FileVersion>> FileVersion::unresolvedConflictVersionsOfItem(const Url&) { return {}; }

}  // namespace platform
