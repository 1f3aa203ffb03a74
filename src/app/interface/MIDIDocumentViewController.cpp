#include "app/interface/MIDIDocumentViewController.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "MIDISequences/generation/PhraseFolderIndex.hpp"
#include "MIDISequences/playback/MIDISequencer.hpp"
#include "app/interface/BrowserInterface.hpp"
#include "platform/core/Console.hpp"
#include "platform/ui/Storyboard.hpp"

using platform::printNow;

void registerMIDIDocumentViewController() {
  platform::Storyboard::registerViewController(MIDIDocumentViewController::storyboardName,
                                               MIDIDocumentViewController::identifier,
                                               [] { return std::make_shared<MIDIDocumentViewController>(); });
}

// --- view ---------------------------------------------------------------------------------------

namespace {

/// Hands the keyboard focus back to the screen when a button that holds it hides (Generate,
/// Save and Play while a piece plays); Qt would pass it on to the next button, Done.
class FocusReturner : public QObject {
 public:
  explicit FocusReturner(QWidget* screen) : QObject(screen), screen_(screen) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) {
      if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->hasFocus()) {
        screen_->setFocus(Qt::OtherFocusReason);
      }
    }
    return false;
  }

 private:
  QWidget* screen_;
};

}  // namespace

void MIDIDocumentViewController::loadView() {
  auto* root = new QWidget;
  auto* column = new QVBoxLayout(root);

  auto* top = new QHBoxLayout;
  buttonDone = new QPushButton(QStringLiteral("Done"));
  labelFile = new QLabel;
  labelFile->setAlignment(Qt::AlignCenter);
  top->addWidget(buttonDone);
  top->addWidget(labelFile, 1);
  column->addLayout(top);

  contentView = new MIDICircleView;
  contentView->setMinimumSize(256, 256);
  contentView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  column->addWidget(contentView, 1);

  auto* bottom = new QHBoxLayout;
  buttonGenerate = new QPushButton(QStringLiteral("Generate"));
  buttonSave = new QPushButton(QStringLiteral("Save"));
  buttonPlay = new QPushButton(QStringLiteral("Play"));
  bottom->addWidget(buttonGenerate);
  bottom->addStretch(1);
  bottom->addWidget(buttonSave);
  bottom->addWidget(buttonPlay);
  column->addLayout(bottom);
  // The buttons hide while a piece plays; their row keeps its height, so the circle stays put.
  for (QPushButton* button : {buttonGenerate.data(), buttonSave.data(), buttonPlay.data()}) {
    QSizePolicy policy = button->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
  }
  // The keyboard focus stays with the screen itself, where Space and Return do nothing; a
  // button takes it only through Tab (and then shows it), never by a click or by a
  // neighbour that hides. A click elsewhere on the screen takes it back from a button.
  root->setFocusPolicy(Qt::ClickFocus);
  auto* focusReturner = new FocusReturner(root);
  for (QPushButton* button : {buttonDone.data(), buttonGenerate.data(), buttonSave.data(), buttonPlay.data()}) {
    button->setFocusPolicy(Qt::TabFocus);
    button->installEventFilter(focusReturner);
  }

  setView(root);

  // The buttons reach the screen through its actions, which menus and shortcuts may share.
  const std::pair<QPushButton*, const char*> actions[] = {
      {buttonDone, "onButtonDone:"},
      {buttonGenerate, "onGenerate:"},
      {buttonSave, "onButtonSave:"},
      {buttonPlay, "onButtonPlay:"},
  };
  std::weak_ptr<ViewController> weak = weak_from_this();
  registerAction("onButtonDone:", [this](const void*) { onButtonDone(); });
  registerAction("onGenerate:", [this](const void*) { onGenerate(); });
  registerAction("onButtonSave:", [this](const void*) { onButtonSave(); });
  registerAction("onButtonPlay:", [this](const void*) { onButtonPlay(); });
  for (const auto& [button, action] : actions) {
    QObject::connect(button, &QPushButton::clicked, button, [weak, action = std::string(action), button] {
      if (auto self = weak.lock()) self->performAction(action, button);
    });
  }
}

void MIDIDocumentViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  std::optional<std::string> name;
  if (document_) {
    const auto state = document_->documentState();
    if (platform::hasFlags(state, platform::DocumentState::closed)) {
      printNow("MIDIDocumentViewController::viewWillAppear() : Error: Document is opened.");
    }
    if (platform::hasFlags(state, platform::DocumentState::inConflict)) {
      printNow("MIDIDocumentViewController::viewWillAppear() : Document conflicts not resolved.");
    }
    name = document_->localizedName();
  }
  setTitle(name);
  if (labelFile) labelFile->setText(QString::fromStdString("File: " + name.value_or("Unknown Document")));
  printNow(title().value_or("Unknown Document"));
}

void MIDIDocumentViewController::viewWillLayoutSubviews() {
  if (contentView) contentView->setNeedsDisplay();
}

void MIDIDocumentViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  // The document browser is shown again: the next idea lists the phrase folders afresh.
  PhraseFolderIndex::forgetAll();
  if (!document_) {
    releaseShownIdea();
    return;
  }
  std::weak_ptr<ViewController> weak = weak_from_this();
  document_->close([weak](bool success) {
    if (!success) {
      printNow("MIDIDocumentViewController::viewDidDisappear() : Error closing document.");
    } else {
      printNow("MIDIDocumentViewController::viewDidDisappear() : Document closed.");
      if (auto browser = browserViewController.lock()) {
        if (browser->sequencer) browser->sequencer->stop();
        browser->isPresenting = false;
      }
    }
    if (auto self = std::static_pointer_cast<MIDIDocumentViewController>(weak.lock())) self->releaseShownIdea();
  });
}

void MIDIDocumentViewController::releaseShownIdea() {
  // The screen is never shown again (every open makes a new one): what it shows goes, the
  // document's bytes and display events, the circle's picture and order of notes, and then
  // the piece the browser plays from them.
  if (contentView) contentView->setDelegate(nullptr);
  if (document_) document_->releaseContents();
  if (auto owner = browser.lock()) owner->documentScreenClosed();
}

// --- document ----------------------------------------------------------------------------------

void MIDIDocumentViewController::setDocument(std::shared_ptr<MIDIDocument> document) {
  document_ = std::move(document);
  if (!document_) return;
  if (auto self = std::dynamic_pointer_cast<MIDIDocumentViewController>(weak_from_this().lock())) {
    document_->delegate = self;
  }
  // The circle view exists once the view has loaded.
  loadViewIfNeeded();
  if (contentView) contentView->setDelegate(document_);
}

void MIDIDocumentViewController::midiDocumentUpdateEvents(const std::vector<std::shared_ptr<AUMIDIEventEx>>&) {
  printNow("MIDIDocumentViewController::midiDocumentUpdateEvents()");
  if (!contentView) return;
  contentView->setBackgroundColor(platform::Color::clear());
  contentView->setNeedsDisplay();
}

void MIDIDocumentViewController::midiDocumentPlaySequence(const std::vector<uint8_t>& data) {
  printNow("MIDIDocumentViewController::midiDocumentPlaySequence()");
  if (auto owner = browser.lock()) owner->playSequence(data);
}

// --- actions --------------------------------------------------------------------------------------

void MIDIDocumentViewController::stopPlayback() {
  if (auto owner = browser.lock(); owner && owner->sequencer) owner->sequencer->stop();
}

void MIDIDocumentViewController::dismissToBrowser() {
  dismiss(true, [weak = browser] {
    if (auto owner = weak.lock()) owner->isPresenting = false;
  });
}

void MIDIDocumentViewController::onButtonDone() {
  if (browser.expired()) return;
  stopPlayback();
  dismissToBrowser();
}

void MIDIDocumentViewController::onGenerate() {
  if (!document_) return;
  stopPlayback();
  auto bytes = document_->generateMIDIFile();
  // A failed generation leaves the current idea as it was, bytes and change count included.
  if (!bytes) return;
  document_->data = std::move(bytes);
  document_->updateChangeCount(platform::DocumentChangeKind::cleared);
}

void MIDIDocumentViewController::onButtonSave() {
  if (browser.expired()) return;
  stopPlayback();
  if (!document_) {
    dismissToBrowser();
    return;
  }
  document_->updateChangeCount(platform::DocumentChangeKind::done);
  // Written before the screen goes: a failed save keeps the screen and its idea, with the
  // reason in an alert, so the user can try again or leave with Done.
  std::weak_ptr<ViewController> weak = weak_from_this();
  document_->save(document_->fileURL(), platform::DocumentSaveOperation::forOverwriting, [weak](bool saved) {
    auto self = std::static_pointer_cast<MIDIDocumentViewController>(weak.lock());
    if (!self || !self->document_) return;
    if (saved) {
      self->dismissToBrowser();
      return;
    }
    // Done leaves the file as it is, as after any other unsaved idea.
    self->document_->updateChangeCount(platform::DocumentChangeKind::cleared);
    const auto& problem = self->document_->fileError();
    if (auto owner = self->browser.lock()) {
      owner->presentFileError(problem ? problem->localizedDescription
                                      : "The file \"" + self->document_->fileURL().path() + "\" could not be saved.");
    }
  });
}

void MIDIDocumentViewController::onButtonPlay() {
  if (!document_) return;
  stopPlayback();
  // Without bytes there is nothing to play.
  if (document_->data) midiDocumentPlaySequence(*document_->data);
}
