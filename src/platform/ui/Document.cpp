/*
 * Runs a document's life cycle. open reads the file and passes its bytes to the subclass's load;
 * save and close go through write, which asks the subclass for contents and writes them
 * atomically. Every state change goes through setState, which posts a notification only when the
 * state really changes. Each result reaches the caller through complete, which defers the
 * completion to the main queue. The change count is a signed counter that edits move up and down
 * and that a successful write resets to zero.
 */
#include "platform/ui/Document.hpp"

#include <algorithm>
#include <cctype>

#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/NotificationCenter.hpp"

namespace platform {

namespace {

// Each byte goes to tolower as an unsigned char, so bytes of non-ASCII names are never passed as
// negative values.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

Document::Document(Url fileURL) : fileURL_(std::move(fileURL)) {}

Document::~Document() = default;

std::optional<std::string> Document::fileType() const {
  // The extension is compared in lower case, so "Song.MID" and "song.midi" both count as Standard
  // MIDI Files.
  const std::string extension = lowercased(fileURL_.pathExtension());
  if (extension == "mid" || extension == "midi") return StandardMIDIFileType;
  return std::nullopt;
}

std::optional<std::string> Document::localizedName() const {
  if (!fileURL_.isFileURL()) return std::nullopt;
  const std::string name = fileURL_.deletingPathExtension().lastPathComponent();
  // A root path leaves "/" as its last component, and a name alone is not enough: the file must
  // also exist.
  if (name.empty() || name == "/" || !fileExists(fileURL_.path())) return std::nullopt;
  return name;
}

void Document::updateChangeCount(DocumentChangeKind change) {
  switch (change) {
    case DocumentChangeKind::done:
    case DocumentChangeKind::redone:
      ++changeCount_;
      break;
    case DocumentChangeKind::undone:
      // The count can go below zero (cleared, then undone gives -1), and any non-zero count counts
      // as unsaved changes.
      --changeCount_;
      break;
    case DocumentChangeKind::cleared:
      changeCount_ = 0;
      break;
  }
}

void Document::setState(DocumentState state) {
  // Setting the current state again posts nothing, so listeners hear each real change once.
  if (state == state_) return;
  state_ = state;
  NotificationCenter::defaultCenter().post(DocumentStateChangedNotification, notificationSender());
}

void Document::complete(Completion completion, bool success) {
  if (!completion) return;
  // The document lives until its completion has run, as the caller may have let go of it.
  MainQueue::async([keep = weak_from_this().lock(), completion = std::move(completion), success] { completion(success); });
}

void Document::open(Completion completion) {
  // Only the closed bit is tested, so a document left closed with savingError by a failed close
  // opens again.
  if (!hasFlags(state_, DocumentState::closed)) {
    complete(std::move(completion), true);
    return;
  }
  // read is virtual, so a subclass's override takes its place here.
  if (auto error = read(fileURL_)) {
    handleError(*error, true);
    complete(std::move(completion), false);
    return;
  }
  // Opening replaces every flag with normal.
  setState(DocumentState::normal);
  complete(std::move(completion), true);
}

std::optional<Error> Document::read(const Url& url) {
  // The checks run in order (no file URL, a folder, a missing file, a failed read), and each one
  // maps to its own error code.
  if (!url.isFileURL()) return Error::file(paramErr, "The document's location \"" + url.absoluteString() + "\" is no file.");
  const std::string& path = url.path();
  if (directoryExists(path)) return Error::file(paramErr, "The document \"" + path + "\" is a folder.");
  if (!fileExists(path)) return Error::file(fnfErr, "The document \"" + path + "\" does not exist.");
  std::string reason;
  auto bytes = readFile(path, maximumFileSize, &reason);
  if (!bytes) return Error::file(ioErr, "The document \"" + path + "\" could not be read: " + reason + ".");
  // The type comes from the document's own file URL, not from `url`; the bytes arrive in the
  // std::any as a std::vector<uint8_t>.
  return load(DocumentContents(std::move(*bytes)), fileType());
}

std::optional<Error> Document::load(const DocumentContents&, const std::optional<std::string>&) { return std::nullopt; }

std::optional<std::vector<uint8_t>> Document::contents(const std::string&) { return std::nullopt; }

void Document::handleError(const Error& error, bool) { printNow("Document::handleError() : " + error.description()); }

bool Document::write(const Url& url) {
  // Names that are not MIDI files ask for "public.data"; like read, this uses the document's URL,
  // not the destination.
  auto bytes = contents(fileType().value_or("public.data"));
  std::optional<Error> failure;
  if (!url.isFileURL()) {
    failure = Error::file(paramErr, "The location \"" + url.absoluteString() + "\" is no file.");
  } else if (!bytes) {
    printNow("Document::save() : Error: There are no contents to write; '" + url.path() + "' was left as it was.");
    failure = Error::file(paramErr, "The document has no contents to save.");
  } else if (std::string reason; !writeFileAtomically(url.path(), *bytes, &reason)) {
    failure = Error::file(ioErr, "The document \"" + url.path() + "\" could not be written: " + reason + ".");
  }
  if (failure) {
    // savingError is added to the current flags rather than replacing them.
    setState(state_ | DocumentState::savingError);
    handleError(*failure, true);
    return false;
  }
  // A successful write resets the count to zero, even one that has gone negative.
  changeCount_ = 0;
  // Only the savingError bit is cleared: a closed document saved for overwriting stays closed.
  setState(static_cast<DocumentState>(static_cast<unsigned>(state_) & ~static_cast<unsigned>(DocumentState::savingError)));
  return true;
}

void Document::save(const Url& url, DocumentSaveOperation operation, Completion completion) {
  const bool success = write(url);
  // Only a save for creating adopts `url` and opens the document; overwriting at another URL
  // writes there but keeps the old file URL.
  if (success && operation == DocumentSaveOperation::forCreating) {
    fileURL_ = url;
    setState(DocumentState::normal);
  }
  complete(std::move(completion), success);
}

void Document::close(Completion completion) {
  bool success = true;
  // An unchanged document closes without writing; a failed save still closes it.
  if (hasUnsavedChanges()) success = write(fileURL_);
  // Every other flag is dropped; since normal is 0, the result is either closed or closed with
  // savingError.
  setState(DocumentState::closed | (success ? DocumentState::normal : DocumentState::savingError));
  complete(std::move(completion), success);
}

}  // namespace platform
