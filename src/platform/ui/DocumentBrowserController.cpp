/*
 * Shows one folder of Standard MIDI Files in a Qt list, newest first, with buttons for creating,
 * opening and importing documents and for help and info. A file-system watcher rereads the folder
 * whenever its entries change, and each list item carries its full path under pathRole, which
 * selection and lookups read back. New and imported documents go through importFile, which copies
 * or moves them in under a free name with an exclusive create or rename, so no existing file is
 * ever replaced. Results for the delegate and the completions are posted to the main queue and
 * hold the controller alive until they run.
 */
#include "platform/ui/DocumentBrowserController.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/MainQueue.hpp"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The item role that holds a file's full path; the text shown is only the file's stem.
constexpr int pathRole = Qt::UserRole;

bool isStandardMIDIFileName(const std::string& name) {
  const auto dot = name.rfind('.');
  // A dot at the start marks a hidden name, not an extension, so ".mid" is rejected while "a.MID"
  // is accepted.
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "mid" || extension == "midi";
}

bool pathTaken(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at a link itself, so a dangling symbolic link also counts as taken.
  return fs::exists(fs::symlink_status(path, ec));
}

/// The folder holding `path`, with links resolved, for comparing folders.
std::string canonicalFolder(const std::string& path) {
  std::error_code ec;
  // Canonicalises the whole of `path`, so callers that compare folders pass the parent themselves;
  // weakly_canonical also accepts paths whose end does not exist, and on error the path is used as
  // given.
  const fs::path canonical = fs::weakly_canonical(fs::path(path), ec);
  return ec ? fs::path(path).string() : canonical.string();
}

/// How making a file in the folder went: `unreadable` is the original's fault, `failed` (with a
/// reason) the folder's.
enum class CreateResult { created, exists, unreadable, failed };

/// Writes a copy of `from` to `to`, which must not exist yet (checked by the system, so no
/// file that appears meanwhile is replaced).
CreateResult copyExclusively(const std::string& from, const std::string& to, std::string& reason) {
  // The whole original is read into memory, up to 1 << 30 bytes; a file that cannot be read is
  // blamed on the original, not the folder.
  auto bytes = readFile(from, std::size_t{1} << 30);
  if (!bytes) return CreateResult::unreadable;
  // O_EXCL makes the system refuse any file that has appeared at `to`, so a lost race reports
  // `exists` instead of overwriting; the mode is still subject to the umask.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return CreateResult::exists;
    reason = std::strerror(errno);
    return CreateResult::failed;
  }
  std::size_t written = 0;
  // write may take only part of the buffer, so the loop resumes where it stopped; EINTR retries,
  // and any other error leaves the byte count short for the check below.
  while (written < bytes->size()) {
    const ssize_t n = ::write(fd, bytes->data() + written, bytes->size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // The copy is synced before success is reported, so a move removes its original only once the
  // copy is on disk.
  bool ok = written == bytes->size() && ::fsync(fd) == 0;
  // EIO stands in when errno carries no reason.
  if (!ok) reason = std::strerror(errno ? errno : EIO);
  // A failure on close is reported only when nothing failed before, which keeps the first reason.
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = std::strerror(errno);
  }
  if (!ok) {
    ::unlink(to.c_str());
    return CreateResult::failed;
  }
  return CreateResult::created;
}

/// Moves `from` to `to` without replacing a file at `to`.
CreateResult moveExclusively(const std::string& from, const std::string& to, std::string& reason) {
  // With RENAME_NOREPLACE the rename is atomic and refuses an existing target, so `exists` means
  // the name was taken in the meantime.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return CreateResult::created;
  if (errno == EEXIST) return CreateResult::exists;
  // EXDEV (another file system) and EINVAL or ENOSYS (no exclusive rename available) fall back to
  // copying; every other error is final.
  if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) {
    reason = std::strerror(errno);
    return CreateResult::failed;
  }
  // Another file system, or one without exclusive renames: copy, then remove the original.
  const CreateResult copied = copyExclusively(from, to, reason);
  // The original is removed only after a complete, synced copy exists.
  if (copied == CreateResult::created) ::unlink(from.c_str());
  return copied;
}

}  // namespace

// --- delegate defaults ---

void DocumentBrowserDelegate::didRequestDocumentCreation(DocumentBrowserController&, DocumentCreationImportHandler importHandler) {
  // The default refuses creation by handing back no URL, which finishCreation ignores.
  importHandler(std::nullopt, DocumentBrowserImportMode::none);
}
void DocumentBrowserDelegate::didImportDocument(DocumentBrowserController&, const Url&, const Url&) {}
void DocumentBrowserDelegate::failedToImportDocument(DocumentBrowserController&, const Url&, const std::optional<Error>&) {}
void DocumentBrowserDelegate::didPickDocuments(DocumentBrowserController&, const std::vector<Url>&) {}
std::optional<Error> DocumentBrowserDelegate::checkDocumentToImport(DocumentBrowserController&, const Url&) {
  return std::nullopt;
}

// --- browser ---

DocumentBrowserController::DocumentBrowserController(std::string folder) : folder_(std::move(folder)) {}

DocumentBrowserController::~DocumentBrowserController() = default;

std::string DocumentBrowserController::documentsFolder() { return documentsDirectory(); }

void DocumentBrowserController::loadView() {
  // The folder error is worked out again on every load, and the view is built even when the folder
  // cannot be used.
  folderError_.reset();
  if (std::string reason; !createDirectories(folder_, &reason)) {
    printNow("DocumentBrowser: Error: The folder '" + folder_ + "' could not be made: " + reason);
    folderError_ = Error::file(ioErr, "The folder \"" + folder_ + "\" could not be made: " + reason + ".");
  } else if (::access(folder_.c_str(), R_OK | W_OK | X_OK) != 0) {
    const std::string reason = std::strerror(errno);
    printNow("DocumentBrowser: Error: The folder '" + folder_ + "' cannot be used: " + reason);
    folderError_ = Error::file(ioErr, "The folder \"" + folder_ + "\" cannot be used: " + reason + ".");
  }
  auto* root = new QWidget;
  auto* layout = new QVBoxLayout(root);
  auto* buttons = new QHBoxLayout;
  newButton_ = new QPushButton(QObject::tr("New"), root);
  openButton_ = new QPushButton(QObject::tr("Open"), root);
  auto* otherButton = new QPushButton(QObject::tr("Open Other…"), root);
  auto* helpButton = new QPushButton(QObject::tr("Help"), root);
  auto* infoButton = new QPushButton(QObject::tr("Info"), root);
  // New, Open and Open Other sit on the left; Help and Info sit after the stretch on the right.
  for (auto* button : {newButton_, openButton_, otherButton}) buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(helpButton);
  buttons->addWidget(infoButton);
  layout->addLayout(buttons);
  auto* heading = new QLabel(QString::fromStdString(fs::path(folder_).filename().string()), root);
  heading->setToolTip(QString::fromStdString(folder_));
  layout->addWidget(heading);
  list_ = new QListWidget(root);
  // Applies a multiple-selection setting made before the view existed.
  list_->setSelectionMode(allowsPickingMultipleItems_ ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::SingleSelection);
  layout->addWidget(list_, 1);
  // The keys belong to the list (arrows select, Return opens); a button gets the focus only
  // through Tab, so a stray Space or Return never presses one.
  root->setFocusProxy(list_);
  for (auto* button : {newButton_, openButton_, otherButton, helpButton, infoButton}) {
    button->setFocusPolicy(Qt::TabFocus);
  }

  // The widgets die with the view, which dies with this controller: plain `this` is safe.
  QObject::connect(newButton_, &QPushButton::clicked, root, [this] { requestDocumentCreation(); });
  QObject::connect(openButton_, &QPushButton::clicked, root, [this] { openSelectedDocuments(); });
  QObject::connect(otherButton, &QPushButton::clicked, root, [this] { chooseFileToImport(); });
  QObject::connect(helpButton, &QPushButton::clicked, root, [this] {
    // Help first offers the "showHelp:" action and falls back to the segue only when performAction
    // reports that nothing handled it.
    if (!performAction("showHelp:", this)) performSegue("showHelp", this);
  });
  QObject::connect(infoButton, &QPushButton::clicked, root, [this] { performSegue("showInfo", this); });
  QObject::connect(list_, &QListWidget::itemActivated, root, [this] { openSelectedDocuments(); });
  QObject::connect(list_, &QListWidget::itemSelectionChanged, root, [this] { updateButtons(); });

  // The watcher is owned by the root widget and reports changes to the folder's entries, so files
  // added, removed or renamed by anyone refresh the list.
  watcher_ = new QFileSystemWatcher(root);
  watcher_->addPath(QString::fromStdString(folder_));
  QObject::connect(watcher_, &QFileSystemWatcher::directoryChanged, root, [this] { reloadDocuments(); });

  setView(root);
  reloadDocuments();
}

void DocumentBrowserController::setAllowsDocumentCreation(bool allows) {
  allowsDocumentCreation_ = allows;
  // Before the view loads, the button pointers are null; loadView applies the flag later through
  // reloadDocuments.
  updateButtons();
}

void DocumentBrowserController::setAllowsPickingMultipleItems(bool allows) {
  allowsPickingMultipleItems_ = allows;
  // Without a list yet, loadView reads the flag when it builds one.
  if (list_) {
    list_->setSelectionMode(allows ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  }
}

void DocumentBrowserController::updateButtons() {
  if (newButton_) newButton_->setEnabled(allowsDocumentCreation_);
  // Open is enabled only while something is selected.
  if (openButton_) openButton_->setEnabled(list_ && !list_->selectedItems().isEmpty());
}

void DocumentBrowserController::reloadDocuments() {
  // Nothing to fill before loadView has built the list.
  if (!list_) return;
  struct Entry {
    std::string name;
    fs::file_time_type modified;
  };
  std::vector<Entry> entries;
  for (const std::string& name : listDirectory(folder_)) {
    if (!isStandardMIDIFileName(name)) continue;
    const fs::path path = fs::path(folder_) / name;
    std::error_code ec;
    // is_regular_file follows links, so a link to a MIDI file is listed and a folder named "x.mid"
    // is not.
    if (!fs::is_regular_file(path, ec)) continue;
    const auto modified = fs::last_write_time(path, ec);
    // A file whose modification time cannot be read sorts last.
    entries.push_back({name, ec ? fs::file_time_type::min() : modified});
  }
  // Newest first; the stable sort keeps listDirectory's order among equal times.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.modified > b.modified; });

  // The selection is taken by path before the list is cleared and restored to items with the same
  // path, so a reload keeps what was selected and drops files that have gone.
  const std::vector<Url> selected = selectedDocumentURLs();
  list_->clear();
  for (const Entry& entry : entries) {
    const std::string path = (fs::path(folder_) / entry.name).string();
    // Only the stem is shown, so "Idea.mid" and "Idea.midi" both read "Idea" and differ only in
    // their tooltips.
    auto* item = new QListWidgetItem(QString::fromStdString(fs::path(entry.name).stem().string()), list_);
    item->setData(pathRole, QString::fromStdString(path));
    item->setToolTip(QString::fromStdString(path));
    for (const Url& url : selected) {
      if (url.path() == path) item->setSelected(true);
    }
  }
  updateButtons();
}

std::vector<Url> DocumentBrowserController::documentURLs() {
  // Loads the view if needed and rereads the folder, so the result matches the disk now, newest
  // first.
  loadViewIfNeeded();
  reloadDocuments();
  std::vector<Url> urls;
  for (int row = 0; row < list_->count(); ++row) {
    urls.push_back(Url::fileURL(list_->item(row)->data(pathRole).toString().toStdString()));
  }
  return urls;
}

bool DocumentBrowserController::selectDocument(const Url& url) {
  loadViewIfNeeded();
  reloadDocuments();
  // Both sides are canonical full paths, so a link or ".." in `url` still finds its item.
  const std::string wanted = canonicalFolder(url.path());
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    if (canonicalFolder(item->data(pathRole).toString().toStdString()) == wanted) {
      list_->setCurrentItem(item);
      item->setSelected(true);
      list_->scrollToItem(item);
      return true;
    }
  }
  return false;
}

std::vector<Url> DocumentBrowserController::selectedDocumentURLs() const {
  std::vector<Url> urls;
  if (!list_) return urls;
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    if (item->isSelected()) urls.push_back(Url::fileURL(item->data(pathRole).toString().toStdString()));
  }
  return urls;
}

std::string DocumentBrowserController::uniquePath(const std::string& folder, const std::string& fileName) {
  const fs::path base = fs::path(folder);
  // A free name is used as it is.
  if (!pathTaken((base / fileName).string())) return (base / fileName).string();
  const auto dot = fileName.rfind('.');
  // A leading dot is no extension, and only the last dot counts: "a.b.mid" has stem "a.b" and
  // extension ".mid".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  std::string stem = hasExtension ? fileName.substr(0, dot) : fileName;
  const std::string extension = hasExtension ? fileName.substr(dot) : "";
  // "Idea 2" goes on as "Idea 3", not "Idea 2 2".
  long number = 2;
  const auto blank = stem.rfind(' ');
  // A trailing number of up to six digits after the last space is continued, which also keeps stol
  // far from overflow: with "Idea 2.mid" taken the next try is "Idea 3.mid"; with "Idea.mid" taken
  // it is "Idea 2.mid".
  if (blank != std::string::npos && blank + 1 < stem.size() && stem.size() - blank - 1 <= 6 &&
      std::all_of(stem.begin() + static_cast<long>(blank) + 1, stem.end(), [](unsigned char c) { return std::isdigit(c); })) {
    number = std::stol(stem.substr(blank + 1)) + 1;
    stem.erase(blank);
  }
  // Counts up until a name is free; nothing here bounds the search.
  for (;; ++number) {
    const std::string candidate = (base / (stem + " " + std::to_string(number) + extension)).string();
    if (!pathTaken(candidate)) return candidate;
  }
}

std::optional<Url> DocumentBrowserController::importFile(const Url& source, DocumentBrowserImportMode mode,
                                                         std::optional<Error>& error) {
  if (!source.isFileURL()) {
    error = Error::file(paramErr, "\"" + source.absoluteString() + "\" is no file.");
    return std::nullopt;
  }
  std::error_code ec;
  // is_regular_file follows links and reports false on error, so a missing or unreadable source
  // ends here with fnfErr.
  if (!fs::is_regular_file(source.path(), ec)) {
    error = Error::file(fnfErr, "The file \"" + source.path() + "\" does not exist.");
    return std::nullopt;
  }
  if (std::string reason; !createDirectories(folder_, &reason)) {
    error = Error::file(ioErr, "The folder \"" + folder_ + "\" could not be made: " + reason + ".");
    return std::nullopt;
  }
  // Only copies are offered to the delegate's check; a move skips it.
  if (mode == DocumentBrowserImportMode::copy) {
    auto delegate = this->delegate();
    if (auto refusal = delegate ? delegate->checkDocumentToImport(*this, source) : std::nullopt) {
      error = std::move(refusal);
      return std::nullopt;
    }
  }
  const std::string name = source.lastPathComponent();
  // A name taken between choosing it and creating the file is skipped, never overwritten.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string destination = uniquePath(folder_, name);
    std::string reason;
    const CreateResult result = mode == DocumentBrowserImportMode::move
                                    ? moveExclusively(source.path(), destination, reason)
                                    : copyExclusively(source.path(), destination, reason);
    // The result is the new file in the folder, not the source.
    if (result == CreateResult::created) return Url::fileURL(destination);
    // An unreadable original fails at once; another name would not help.
    if (result == CreateResult::unreadable) {
      error = Error::file(ioErr,
                          "The file \"" + source.path() + "\" could not be imported: the file could not be read.");
      return std::nullopt;
    }
    if (result == CreateResult::failed) {
      // Named by its name alone: a new document comes from a private folder of no use to the user.
      error = Error::file(ioErr, "The file \"" + name + "\" could not be put into the folder \"" + folder_ + "\": " +
                                     reason + ".");
      return std::nullopt;
    }
  }
  error = Error::file(dupFNErr, "No free name was found for \"" + name + "\".");
  return std::nullopt;
}

void DocumentBrowserController::finishCreation(std::optional<Url> url, DocumentBrowserImportMode mode) {
  // No URL, or mode none, means creation was cancelled: nothing is imported and the delegate hears
  // nothing.
  if (!url || mode == DocumentBrowserImportMode::none) return;
  std::optional<Error> error;
  const std::optional<Url> destination = importFile(*url, mode, error);
  // The list is refreshed at once rather than waiting for the watcher.
  if (destination) reloadDocuments();
  // shared_from_this comes from the ViewController base, hence the cast; the copy keeps the
  // controller alive until the delegate has heard.
  auto self = std::static_pointer_cast<DocumentBrowserController>(shared_from_this());
  // The delegate hears on the main queue, after finishCreation has returned.
  MainQueue::async([self, source = *url, destination, error] {
    auto delegate = self->delegate();
    if (!delegate) return;
    if (destination) {
      delegate->didImportDocument(*self, source, *destination);
    } else {
      delegate->failedToImportDocument(*self, source, error);
    }
  });
}

void DocumentBrowserController::requestDocumentCreation() {
  // The flag is checked here too, not only through the disabled button.
  if (!allowsDocumentCreation_) return;
  auto delegate = this->delegate();
  if (!delegate) return;
  std::weak_ptr<ViewController> weakSelf = weak_from_this();
  // The flag is shared by every copy of the handler, so a second call through any copy is refused.
  auto used = std::make_shared<bool>(false);
  DocumentCreationImportHandler handler = [weakSelf, used](std::optional<Url> url, DocumentBrowserImportMode mode) {
    if (*used) {
      printNow("DocumentBrowser: Warning: The import handler of a new document was called more than once.");
      return;
    }
    *used = true;
    // Once the controller is gone, a late handler call does nothing.
    if (auto self = std::static_pointer_cast<DocumentBrowserController>(weakSelf.lock())) {
      self->finishCreation(std::move(url), mode);
    }
  };
  delegate->didRequestDocumentCreation(*this, std::move(handler));
}

void DocumentBrowserController::openSelectedDocuments() {
  std::vector<Url> urls = selectedDocumentURLs();
  if (urls.empty()) return;
  // Without multiple picking only the first selected item, in list order, goes to the delegate.
  if (!allowsPickingMultipleItems_) urls.resize(1);
  if (auto delegate = this->delegate()) delegate->didPickDocuments(*this, urls);
}

// Documents chosen from outside are copied in, so they pass the delegate's check.
void DocumentBrowserController::importDocument(const Url& url) { finishCreation(url, DocumentBrowserImportMode::copy); }

void DocumentBrowserController::chooseFileToImport() {
  auto* dialog = new QFileDialog(view(), QObject::tr("Open a Standard MIDI File"), QString(),
                                 QObject::tr("Standard MIDI Files (*.mid *.midi *.MID *.MIDI)"));
  // The dialog deletes itself when closed, and the weak pointer keeps a controller destroyed
  // meanwhile from being used.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  std::weak_ptr<ViewController> weakSelf = weak_from_this();
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [weakSelf](const QString& file) {
    if (auto self = std::static_pointer_cast<DocumentBrowserController>(weakSelf.lock())) {
      self->importDocument(Url::fileURL(file.toStdString()));
    }
  });
  // open shows the dialog window-modal and returns at once; the import happens when a file is
  // chosen.
  dialog->open();
}

void DocumentBrowserController::revealDocument(
    const Url& url, bool importIfNeeded, std::function<void(std::optional<Url>, std::optional<Error>)> completion) {
  std::optional<Url> revealed;
  std::optional<Error> error;
  std::error_code ec;
  if (!url.isFileURL()) {
    error = Error::file(paramErr, "\"" + url.absoluteString() + "\" is no file.");
  } else if (!fs::is_regular_file(url.path(), ec)) {
    error = Error::file(fnfErr, "The file \"" + url.path() + "\" does not exist.");
  } else if (canonicalFolder(fs::path(url.path()).parent_path().string()) == canonicalFolder(folder_)) {
    selectDocument(url);
    revealed = url;
  } else if (importIfNeeded) {
    revealed = importFile(url, DocumentBrowserImportMode::copy, error);
    // The copy, not the original, is selected and reported.
    if (revealed) selectDocument(*revealed);
  } else {
    // A file outside the folder, without import, is reported as it is and nothing is selected.
    revealed = url;
  }
  // Without a completion, the selection or import has still taken place.
  if (!completion) return;
  auto keep = shared_from_this();
  // The completion runs later on the main queue, with the controller kept alive until then.
  MainQueue::async([keep, completion = std::move(completion), revealed, error] { completion(revealed, error); });
}

}  // namespace platform
