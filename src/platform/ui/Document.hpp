#pragma once
// Documents: one file of the user's, read into memory when the document opens and written back
// when it is saved. A subclass supplies the content: it overrides `load` (the file's contents
// arrive as bytes) and `contents` (the bytes to write), and may override `read` and
// `handleError`.
//
//   auto document = std::make_shared<MyDocument>(platform::Url::fileURL(path));
//   document->open([document](bool success) { ... });           // read -> load
//   document->updateChangeCount(platform::DocumentChangeKind::done);
//   document->close([](bool success) { ... });                  // saves first when changed
//
// Every operation runs on the main thread; completions run on the main queue after the call
// has returned. The document's state flags (`documentState`) change as it opens, saves and
// closes; every change posts `DocumentStateChangedNotification` to the default notification
// centre with the document as the sender, on the thread that made the change.
//
// Writing is atomic (a temporary file and a rename), and a save that has no contents to write
// fails and leaves the file as it was.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.hpp"
#include "platform/core/Url.hpp"

namespace platform {

/// Flags of a document's state; `normal` is the state with no flag set.
enum class DocumentState : unsigned {
  normal = 0,
  closed = 1,
  inConflict = 2,
  savingError = 4,
  editingDisabled = 8,
  progressAvailable = 16,
};
constexpr DocumentState operator|(DocumentState a, DocumentState b) {
  return static_cast<DocumentState>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
/// Whether every flag of `flags` is set in `state` (`normal`: whether no flag is set).
constexpr bool hasFlags(DocumentState state, DocumentState flags) {
  if (flags == DocumentState::normal) return state == DocumentState::normal;
  return (static_cast<unsigned>(state) & static_cast<unsigned>(flags)) == static_cast<unsigned>(flags);
}

/// What `updateChangeCount` records.
enum class DocumentChangeKind : int {
  done = 0,     ///< one more unsaved change
  undone = 1,   ///< one change fewer
  redone = 2,   ///< one more change again
  cleared = 3,  ///< the document counts as unchanged
};

enum class DocumentSaveOperation {
  forCreating,     ///< the first save of a new document; the document is open afterwards
  forOverwriting,  ///< replaces the document's file
};

/// Posted on every change of a document's state; the sender is the `Document*`.
inline const std::string DocumentStateChangedNotification = "UIDocumentStateChangedNotification";

/// The file type of Standard MIDI Files.
inline const std::string StandardMIDIFileType = "public.midi-audio";

/// The contents handed to `Document::load`: the file's bytes as a `std::vector<uint8_t>`.
using DocumentContents = std::any;

class Document : public std::enable_shared_from_this<Document> {
 public:
  using Completion = std::function<void(bool success)>;

  /// A closed document for the file at `fileURL`; nothing is read until `open`.
  explicit Document(Url fileURL);
  virtual ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // --- identity ---
  const Url& fileURL() const { return fileURL_; }
  /// `StandardMIDIFileType` for files named *.mid or *.midi (any letter case), otherwise nothing.
  std::optional<std::string> fileType() const;
  /// The file name without its extension; nothing for a URL without a file name or a file that
  /// does not exist.
  std::optional<std::string> localizedName() const;

  // --- state ---
  DocumentState documentState() const { return state_; }
  /// Records a change (or clears the record); `hasUnsavedChanges` follows it.
  void updateChangeCount(DocumentChangeKind change);
  bool hasUnsavedChanges() const { return changeCount_ != 0; }

  // --- operations ---
  /// Opens the document: `read(fileURL)`, which hands the bytes to `load`. On success the state
  /// becomes normal; on failure `handleError` hears the error and the document stays closed.
  /// An open document completes with success at once.
  void open(Completion completion);
  /// Writes the bytes of `contents(fileType)` to `url` atomically. Without contents, or when
  /// writing fails, the save fails: the file stays as it was, the saving-error flag is set and
  /// `handleError` hears why. A successful save clears the change count and the saving-error
  /// flag; one for creating also makes `url` the document's file URL and opens the document.
  void save(const Url& url, DocumentSaveOperation operation, Completion completion);
  /// Closes the document, saving it first (for overwriting) when it has unsaved changes. The
  /// document is closed afterwards in any case; the completion reports whether the save, if
  /// any, succeeded.
  void close(Completion completion);

  // --- for subclasses ---
  /// Reads the file at `url` and hands its bytes to `load`. Returns the error of reading or of
  /// `load`, or nothing on success.
  virtual std::optional<Error> read(const Url& url);
  /// Takes the file's contents. Returns an error to fail the open; the base accepts anything.
  virtual std::optional<Error> load(const DocumentContents& contents, const std::optional<std::string>& typeName);
  /// The bytes to save; nothing fails the save. The base has nothing.
  virtual std::optional<std::vector<uint8_t>> contents(const std::string& typeName);
  /// Hears every error of opening and saving. The base logs the error's description.
  virtual void handleError(const Error& error, bool userInteractionPermitted);

  /// The largest file that `read` accepts.
  static constexpr std::size_t maximumFileSize = std::size_t{256} << 20;

 private:
  void setState(DocumentState state);
  void complete(Completion completion, bool success);
  bool write(const Url& url);

  Url fileURL_;
  DocumentState state_ = DocumentState::closed;
  int changeCount_ = 0;
};

}  // namespace platform
