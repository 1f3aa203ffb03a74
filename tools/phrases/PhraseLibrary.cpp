/*
 * Turns note-list source files into the MIDI files of the phrase library. buildLibrary first
 * parses every source with parseSource and gathers all mistakes, and it writes only when none was
 * found, so a bad source leaves the resource folder untouched. Each source targets either a folder
 * or one document path, and two sources may not target the same one. A folder source has its MIDI
 * files removed before writePiece fills it again; a document source writes its single piece in
 * place.
 */
#include "PhraseLibrary.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "PhraseNotation.hpp"
#include "PhraseWriter.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"

namespace phrases {

namespace {

// Compares the last four characters in upper case, so "001.mid", "001.MID" and "001.MiD" all
// match.
bool endsWithMid(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::toupper(c); });
  return tail == ".MID";
}

// Gives an empty string for a path without a slash, so a document at the top level makes its
// folder resourceFolder + "/".
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Removes the MIDI files of a folder, so that pieces dropped from a source do not linger.
bool clearMidiFiles(const std::string& folder) {
  for (const std::string& name : platform::listDirectory(folder)) {
    if (!endsWithMid(name)) continue;
    std::string error;
    if (!platform::removeItem(folder + "/" + name, &error)) {
      platform::printNow("error: cannot remove '" + folder + "/" + name + "': " + error);
      return false;
    }
  }
  return true;
}

}  // namespace

bool buildLibrary(const std::string& resourceFolder, const std::vector<std::string>& sourcePaths) {
  std::vector<Source> sources;
  std::vector<std::string> errors;
  std::set<std::string> targets;
  for (const std::string& path : sourcePaths) {
    // std::size_t{4} << 20 is 4 MiB, passed to readFile as its size argument.
    const auto bytes = platform::readFile(path, std::size_t{4} << 20);
    if (!bytes) {
      errors.push_back(path + ": cannot be read");
      continue;
    }
    const std::string text(bytes->begin(), bytes->end());
    auto source = parseSource(text, path, errors);
    if (!source) continue;
    // parseSource returns a source only when it holds at least one piece, so front() is valid; a
    // document source's target is its one piece's path.
    const std::string target = source->folder.empty() ? source->pieces.front().path : source->folder;
    // The set catches two sources naming the same folder or document; that source is dropped and
    // its mistake is reported with the others.
    if (!targets.insert(target).second) {
      errors.push_back(path + ": another source writes '" + target + "' too");
      continue;
    }
    sources.push_back(std::move(*source));
  }
  if (!errors.empty()) {
    for (const std::string& line : errors) platform::printNow("error: " + line);
    return false;
  }

  for (const Source& source : sources) {
    const std::string folder =
        resourceFolder + "/" + (source.folder.empty() ? parentOf(source.pieces.front().path) : source.folder);
    std::string error;
    if (!platform::createDirectories(folder, &error)) {
      platform::printNow("error: cannot make the folder '" + folder + "': " + error);
      return false;
    }
    // Only folder sources are emptied; a document's folder may hold other files that must stay.
    if (!source.folder.empty() && !clearMidiFiles(folder)) return false;
    for (const Piece& piece : source.pieces) {
      const std::string path = resourceFolder + "/" + piece.path;
      if (!writePiece(piece, path, error)) {
        platform::printNow("error: '" + path + "': " + error);
        return false;
      }
    }
    platform::printNow("wrote " + std::to_string(source.pieces.size()) +
                       (source.pieces.size() == 1 ? " file to '" : " files to '") +
                       (source.folder.empty() ? source.pieces.front().path : source.folder) + "'");
  }
  return true;
}

}  // namespace phrases
