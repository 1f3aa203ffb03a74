#pragma once
// The document browser: a screen that lists the Standard MIDI Files (*.mid, *.midi) of one
// folder, the Documents folder by default, newest first, and keeps the list current while files
// come and go. Its buttons:
//   New        asks the delegate for a new document (when `allowsDocumentCreation`); the
//              delegate hands back a file through the import handler, which is moved or copied
//              into the folder under a free name;
//   Open       picks the selected documents (the delegate's `didPickDocuments`); double-click
//              and Return do the same;
//   Open Other chooses a file anywhere and imports a copy of it into the folder;
//   Help       performs the action "showHelp:" when this screen can, else the segue "showHelp";
//   Info       performs the segue "showInfo".
// The list holds the keyboard focus; a button takes it only through Tab.
//
// Imports never overwrite: a name that is taken gets a number ("New MIDI Idea 2.mid",
// "New MIDI Idea 3.mid", ...). A file from elsewhere is copied only when the delegate's
// `checkDocumentToImport` lets it in. The delegate hears every import (`didImportDocument`, or
// `failedToImportDocument`) on the main queue.
//
// The application's root screen derives from this class and is usually its own delegate:
//
//   class Browser : public platform::DocumentBrowserController, public platform::DocumentBrowserDelegate {
//     void viewDidLoad() override {
//       DocumentBrowserController::viewDidLoad();
//       setDelegate(std::static_pointer_cast<Browser>(shared_from_this()));
//     }
//   };
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.hpp"
#include "platform/core/Url.hpp"
#include "platform/ui/ViewController.hpp"

class QListWidget;
class QPushButton;
class QFileSystemWatcher;

namespace platform {

class DocumentBrowserController;

/// How the file handed to an import handler reaches the browsed folder.
enum class DocumentBrowserImportMode {
  none,  ///< nothing is imported (the creation was cancelled or failed)
  copy,  ///< a copy is made; the original stays
  move,  ///< the file is moved
};

/// Takes the new document's file (or nothing) and the import mode. Call it exactly once; later
/// calls are ignored with a warning line.
using DocumentCreationImportHandler = std::function<void(std::optional<Url> url, DocumentBrowserImportMode mode)>;

/// Receives the browser's requests and reports, on the main thread.
class DocumentBrowserDelegate {
 public:
  virtual ~DocumentBrowserDelegate() = default;
  /// The user asked for a new document. The base cancels (nothing, none).
  virtual void didRequestDocumentCreation(DocumentBrowserController& browser, DocumentCreationImportHandler importHandler);
  /// A document was imported from `source` to `destination` in the browsed folder.
  virtual void didImportDocument(DocumentBrowserController& browser, const Url& source, const Url& destination);
  /// Importing `url` failed. A file that cannot be put into the folder says so with its name, the
  /// folder and the system's reason.
  virtual void failedToImportDocument(DocumentBrowserController& browser, const Url& url, const std::optional<Error>& error);
  /// Whether a file from elsewhere may be copied into the folder: nothing when it may, else the
  /// error that `failedToImportDocument` then hears. The base lets every file in.
  virtual std::optional<Error> checkDocumentToImport(DocumentBrowserController& browser, const Url& url);
  /// The user opened these documents.
  virtual void didPickDocuments(DocumentBrowserController& browser, const std::vector<Url>& urls);
};

class DocumentBrowserController : public ViewController {
 public:
  /// Browses `folder` (made when the view loads if it is missing).
  explicit DocumentBrowserController(std::string folder = documentsFolder());
  ~DocumentBrowserController() override;

  /// The application's Documents folder.
  static std::string documentsFolder();
  const std::string& browsedFolder() const { return folder_; }
  /// Why the browsed folder could not be made or cannot be written to when the view loaded;
  /// nothing when it is usable.
  const std::optional<Error>& browsedFolderError() const { return folderError_; }

  std::shared_ptr<DocumentBrowserDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DocumentBrowserDelegate> delegate) { delegate_ = std::move(delegate); }

  /// Whether New is offered.
  bool allowsDocumentCreation() const { return allowsDocumentCreation_; }
  void setAllowsDocumentCreation(bool allows);
  /// Whether several documents can be selected and opened at once.
  bool allowsPickingMultipleItems() const { return allowsPickingMultipleItems_; }
  void setAllowsPickingMultipleItems(bool allows);

  /// Shows the document at `url`: a file in the browsed folder is selected and handed back;
  /// a file elsewhere is copied into the folder under a free name when `importIfNeeded`, else
  /// handed back as it is. The completion (main queue) gets the URL shown or, for a missing or
  /// unreadable file, nothing and the error.
  void revealDocument(const Url& url, bool importIfNeeded,
                      std::function<void(std::optional<Url> revealedURL, std::optional<Error> error)> completion);

  // --- the buttons' work, also for code and tests ---
  /// New: asks the delegate for a document and imports what its handler hands back.
  void requestDocumentCreation();
  /// Open: hands the selected documents to the delegate; nothing when none is selected.
  void openSelectedDocuments();
  /// Imports a copy of a file from anywhere; the delegate hears the outcome.
  void importDocument(const Url& url);

  /// The listed documents, newest first (re-read from the folder).
  std::vector<Url> documentURLs();
  /// Selects the listed document at `url`; false when it is not listed.
  bool selectDocument(const Url& url);
  std::vector<Url> selectedDocumentURLs() const;

  /// A path in `folder` for `fileName` that no file takes: the name itself, else the name with
  /// " 2", " 3", ... before the extension (a trailing number of the name is counted on).
  static std::string uniquePath(const std::string& folder, const std::string& fileName);

 protected:
  void loadView() override;

 private:
  void reloadDocuments();
  void updateButtons();
  void chooseFileToImport();
  /// Moves or copies `source` into the folder under a free name; the destination or an error.
  std::optional<Url> importFile(const Url& source, DocumentBrowserImportMode mode, std::optional<Error>& error);
  void finishCreation(std::optional<Url> url, DocumentBrowserImportMode mode);

  std::string folder_;
  std::optional<Error> folderError_;
  std::weak_ptr<DocumentBrowserDelegate> delegate_;
  bool allowsDocumentCreation_ = true;
  bool allowsPickingMultipleItems_ = false;
  QListWidget* list_ = nullptr;
  QPushButton* newButton_ = nullptr;
  QPushButton* openButton_ = nullptr;
  QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace platform
