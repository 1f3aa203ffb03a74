/*
 * Implements the application's root document browser. `viewDidLoad` provides the default document,
 * makes the browser its own delegate and the global `browserViewController`, builds and starts the
 * audio graph and registers life-cycle observers. Creation, import and picking all lead to
 * `presentDocument`, which `isPresenting` and `openPending` guard, opens the document
 * asynchronously and presents the screen, followed by the file alert or the one-time sound alert.
 * Playback makes a fresh sequencer per request whose delegate callbacks update the screen's
 * buttons and progress, and `documentScreenClosed` releases it and polls on a timer until its
 * memory can go back. Callbacks hold the browser weakly, so they do not keep it alive.
 */
#include "app/interface/DocumentBrowserViewController.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "AudioUnits/BuiltinUnits/AudioUnitMIDISynth.hpp"
#include "Common/Logging.hpp"
#include "app/interface/MIDICircleView.hpp"
#include "app/interface/MIDIDocument.hpp"
#include "app/interface/MIDIDocumentViewController.hpp"
#include "HelpViewController/HelpViewController.hpp"
#include "platform/audio/AVAudioSession.hpp"
#include "platform/audio/AVAudioUnit.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Fatal.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Localization.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/NotificationCenter.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Storyboard.hpp"


using platform::printNow;

namespace {

/// A failed consistency check: the guarded operation does nothing further.
void consistencyFailure(const std::string& text) { printNow(text); }

}  // namespace

DocumentBrowserViewController::DocumentBrowserViewController() = default;

// --- start-up ------------------------------------------------------------------------------

void DocumentBrowserViewController::viewDidLoad() {
  DocumentBrowserController::viewDidLoad();
  provideDefaultDocuments();
  // `shared_from_this` needs an owning `std::shared_ptr`, which the storyboard supplies; the
  // static cast holds because the object is this class.
  auto self = std::static_pointer_cast<DocumentBrowserViewController>(shared_from_this());
  browserViewController = std::static_pointer_cast<BrowserInterface>(self);
  setDelegate(std::static_pointer_cast<platform::DocumentBrowserDelegate>(self));
  setAllowsDocumentCreation(true);
  setAllowsPickingMultipleItems(false);
  registerAction("showHelp:", [this](const void* sender) { showHelp(sender); });
  // The graph is built before the life-cycle observers exist, so a background or foreground notice
  // finds it already made.
  initializeEngine();
  setupNotifications();
  // A Documents folder that cannot be made or used: said once the window is up.
  if (auto problem = browsedFolderError()) {
    // Posted to the main queue so the alert goes up on a later pass, once the window is up; the
    // message is copied out of the error now.
    std::weak_ptr<DocumentBrowserViewController> weakSelf = self;
    platform::MainQueue::async([weakSelf, message = problem->localizedDescription] {
      if (auto browser = weakSelf.lock()) browser->presentFileError(message);
    });
  }
}

// Each path is stored only when found, so after a failure the later field stays empty, which
// `provideDefaultDocuments` checks.
void DocumentBrowserViewController::getDirectories() {
  safeprint("viewController:getDirectories() : Initialization, enumerating the apps accessible folders.");
  const std::string resources = platform::Bundle::resourcePath();
  if (resources.empty()) {
    safeprint("ViewController::getDirectories() : Resources folder is nil.");
    return;
  }
  resourcesPath = resources;
  safeprint("viewController:getDirectories() : The app's resources path is: " + resourcesPath);
  const std::string documents = browsedFolder();
  if (documents.empty()) {
    safeprint("viewController:getDirectories() : Documents directory is nil.");
    return;
  }
  documentsPath = documents;
  safeprint("viewController:getDirectories() : The app's documents path is: " + documentsPath);
}

void DocumentBrowserViewController::provideDefaultDocuments() {
  getDirectories();
  // Without both folders the names below would resolve against the working directory.
  if (resourcesPath.empty() || documentsPath.empty()) {
    safeprint("DocumentBrowserViewController::provideDefaultDocuments(): ERROR: No resources or documents folder, "
              "the default document is not provided.");
    return;
  }
  // The same name is appended to both folders, so the copy keeps the resource's file name.
  const auto source = platform::Url::fileURL(resourcesPath).appendingPathComponent(defaultDocumentName);
  const auto destination = platform::Url::fileURL(documentsPath).appendingPathComponent(defaultDocumentName);
  if (!platform::fileExists(source.path())) {
    safeprint("DocumentBrowserViewController::provideDefaultDocuments(): ERROR: Missing resource file 'New MIDI "
              "Idea.mid'.");
    return;
  }
  // An existing default document is never overwritten, so edits made to it survive later launches.
  if (platform::fileExists(destination.path())) {
    safeprint("DocumentBrowserViewController::provideDefaultDocuments(): The default document '" +
              destination.absoluteString() + "' already existed.");
    return;
  }
  // The failure text that `copyFile` leaves in `reason` is only logged; no alert is shown.
  if (std::string reason; !platform::copyFile(source.path(), destination.path(), &reason)) {
    safeprint("DocumentBrowserViewController::provideDefaultDocuments(): ERROR: Could not provide example file: " +
              reason);
  }
}

// --- documents -----------------------------------------------------------------------------

void DocumentBrowserViewController::didRequestDocumentCreation(platform::DocumentBrowserController&,
                                                               platform::DocumentCreationImportHandler importHandler) {
  printNow("DocumentBrowserViewController::documentBrowser() : Creating a new Document.");
  // Each of the three outcomes below calls `importHandler` exactly once; a failed save or close
  // answers with no URL and the mode none.
  auto document = std::make_shared<MIDIDocument>();
  const platform::Url url = document->fileURL();
  // The lambda holds `document` so it stays alive while the asynchronous save and close run.
  document->save(url, platform::DocumentSaveOperation::forCreating, [document, url, importHandler](bool saved) {
    if (!saved) {
      printNow("DocumentBrowserViewController::documentBrowser() : Error: Unable to create a new document.");
      importHandler(std::nullopt, platform::DocumentBrowserImportMode::none);
      return;
    }
    // The new file is closed before its URL is handed back for the move.
    document->close([url, importHandler](bool closed) {
      if (closed) {
        importHandler(url, platform::DocumentBrowserImportMode::move);
      } else {
        printNow("DocumentBrowserViewController::documentBrowser() : Error: Unable to close new document.");
        importHandler(std::nullopt, platform::DocumentBrowserImportMode::none);
      }
    });
  });
}

void DocumentBrowserViewController::didImportDocument(platform::DocumentBrowserController&, const platform::Url& source,
                                                      const platform::Url& destination) {
  printNow("DocumentBrowserViewController::documentBrowser() : Imported a document from '" + source.path() + "' to '" +
           destination.path() + "'.");
  presentDocument(destination);
}

void DocumentBrowserViewController::failedToImportDocument(platform::DocumentBrowserController&,
                                                           const platform::Url& url,
                                                           const std::optional<platform::Error>& error) {
  presentFileError(openFailure(error, url));
}

std::optional<platform::Error> DocumentBrowserViewController::checkDocumentToImport(
    platform::DocumentBrowserController&, const platform::Url& url) {
  return MIDIDocument::checkReadable(url);
}

std::string DocumentBrowserViewController::openFailure(const std::optional<platform::Error>& error,
                                                       const platform::Url& url) {
  // With an error, its description wins; without one, e.g. path "/a/b.mid" gives "Could not open
  // file '/a/b.mid'." before localisation.
  if (error) return error->localizedDescription;
  return platform::localizedString("Could not open file '" + url.path() + "'.");
}

void DocumentBrowserViewController::presentFileError(const std::string& message) {
  presentAlert(platform::localizedString("File Error"), message);
}

void DocumentBrowserViewController::didPickDocuments(platform::DocumentBrowserController&,
                                                     const std::vector<platform::Url>& urls) {
  if (urls.empty()) {
    printNow("DocumentBrowserViewController::documentBrowser() : Error: Picked URL is invaid.");
    return;
  }
  // Multiple picking is turned off in `viewDidLoad`, so the front URL is the one picked.
  presentDocument(urls.front());
}

void DocumentBrowserViewController::presentDocument(const platform::Url& url) {
  // `isPresenting` covers a shown screen or alert; `openPending` covers an open whose completion
  // has not yet come back.
  if (isPresenting || openPending) {
    printNow("DocumentBrowserViewController::presentDocument() : Warning: There is already a view controller "
             "presenting. Canceling.");
    return;
  }
  auto storyboard = platform::Storyboard::named("Main");
  // A missing storyboard or a controller of another type both yield a null screen here.
  auto screen = storyboard ? std::dynamic_pointer_cast<MIDIDocumentViewController>(
                                 storyboard->instantiateViewController("MIDIDocumentViewController"))
                           : nullptr;
  documentViewController = screen;
  if (!screen) {
    printNow("DocumentBrowserViewController::presentDocument() : Error: The storyboard 'Main' has no document "
             "screen.");
    return;
  }
  // Set only once a screen exists, so a failed lookup never blocks later opens.
  openPending = true;
  auto self = std::static_pointer_cast<DocumentBrowserViewController>(shared_from_this());
  screen->browser = self;
  screen->loadViewIfNeeded();
  screen->setDocument(std::make_shared<MIDIDocument>(url));
  std::weak_ptr<DocumentBrowserViewController> weakSelf = self;
  // The screen is held strongly until the open completes; the browser only weakly.
  screen->document()->open([weakSelf, screen, url](bool success) {
    auto browser = weakSelf.lock();
    if (!browser) return;
    // Cleared on both outcomes before anything else, so a failed open does not block the next
    // request.
    browser->openPending = false;
    // On failure this says why; on success it may still be set, for a file that opened but is no
    // readable Standard MIDI File.
    const auto& problem = screen->document()->fileError();
    if (!success) {
      printNow("DocumentBrowserViewController::presentDocument() : Error: Document '" + url.path() +
               "' could not be opened.");
      browser->presentFileError(openFailure(problem, url));
      return;
    }
    printNow("DocumentBrowserViewController::presentDocument() : Document opening.");
    // Set before the presentation animates, so requests made meanwhile are refused by the guard.
    browser->isPresenting = true;
    // A file that is no readable Standard MIDI File opens with an empty circle, and the alert
    // over it says why.
    std::optional<std::string> unreadable;
    if (problem) unreadable = problem->localizedDescription;
    // The alert decision runs in the completion, after the screen is up, so it appears over the
    // screen.
    browser->present(browser->documentViewController, true, [weakSelf, url, unreadable] {
      printNow("DocumentBrowserViewController::presentDocument() : Opened document '" + url.path() + "'");
      auto browser = weakSelf.lock();
      if (!browser) return;
      // A file error takes precedence; a pending sound message then stays set and waits for a
      // later screen.
      if (unreadable) {
        browser->presentFileError(*unreadable);
      } else {
        browser->presentNoSoundDeviceAlert();
      }
    });
  });
}

void DocumentBrowserViewController::documentScreenClosed() {
  // A piece that still plays keeps its sequencer (the screen stops it when its document closed).
  if (sequencer && sequencer->isPlaying()) return;
  // The weak pointer is taken before the reset, so the timer can tell when every other holder has
  // let go.
  std::weak_ptr<MIDISequencer> released = sequencer;
  sequencer = nullptr;
  returnMemoryOf(released);
}

void DocumentBrowserViewController::returnMemoryOf(std::weak_ptr<MIDISequencer> released) {
  // A second close restarts the wait with a new budget.
  if (memoryTimer) memoryTimer->invalidate();
  // The sequencer goes once its last notice has run, and the render thread lets go of its piece
  // at its next cycle after that; a render thread that does not move on is waited for a second
  // at most. The heap keeps the pages it has freed (hundreds of megabytes after a large file)
  // until it is asked to hand them back.
  std::weak_ptr<DocumentBrowserViewController> weakSelf =
      std::static_pointer_cast<DocumentBrowserViewController>(shared_from_this());
  // 20 ticks at 0.05 s make the one-second limit.
  int ticksLeft = 20;
  auto tick = [weakSelf, released, ticksLeft](platform::RepeatingTimer& timer) mutable {
    auto self = weakSelf.lock();
    if (!self) {
      timer.invalidate();
      return;
    }
    // True on the twentieth tick; from then on the sequencer and plan checks no longer hold the
    // timer back.
    const bool last = --ticksLeft <= 0;
    if (!released.expired() && !last) return;
    // With no engine there are no plans to free; `false` from the engine means the render thread
    // still holds them, so the next tick tries again.
    const bool freed = !self->engine || self->engine->releaseRetiredPlans();
    if (!freed && !last) return;
    timer.invalidate();
#if defined(__GLIBC__)
    // On glibc, `malloc_trim(0)` asks the heap to return its free pages; elsewhere the timer just
    // stops.
    malloc_trim(0);
#endif
  };
  memoryTimer = platform::scheduledTimer(0.05, std::move(tick));
}

void DocumentBrowserViewController::showMessage(const std::string& caption, const std::string& message) {
  // With caption "Save" and message "done" the body is "Message:  done", with two spaces.
  presentAlert(caption, "Message: " + std::string(" ") + message);
}

void DocumentBrowserViewController::presentAlert(const std::optional<std::string>& title, const std::string& message) {
  auto alert = platform::AlertController::create(title, message, platform::AlertControllerStyle::alert);
  std::weak_ptr<DocumentBrowserViewController> weakSelf =
      std::static_pointer_cast<DocumentBrowserViewController>(shared_from_this());
  alert->addAction(platform::AlertAction::create(
      platform::localizedString("OK"), platform::AlertActionStyle::cancel, [weakSelf](platform::AlertAction&) {
        // The alert may have come up over a document screen, which still holds the guard.
        if (auto browser = weakSelf.lock()) browser->isPresenting = browser->isDocumentScreenShown();
      }));
  // Set before presenting, so `presentDocument` refuses while the alert is up.
  isPresenting = true;
  std::shared_ptr<platform::ViewController> presenter = shared_from_this();
  while (auto presented = presenter->presentedViewController()) presenter = presented;
  presenter->present(alert, true, [message] { printNow(message); });
}

void DocumentBrowserViewController::presentNoSoundDeviceAlert() {
  if (!noSoundDeviceMessage) return;
  const std::string message = *noSoundDeviceMessage;
  // Reset before presenting, so the sound alert appears at most once.
  noSoundDeviceMessage.reset();
  presentAlert(platform::localizedString("Sound Error"), message);
}

bool DocumentBrowserViewController::isDocumentScreenShown() const {
  // A screen with a presenting controller is on show; one made but dismissed has none.
  return documentViewController && documentViewController->presentingViewController() != nullptr;
}

// --- help ----------------------------------------------------------------------------------

void DocumentBrowserViewController::prepare(platform::StoryboardSegue& segue, const void*) {
  if (!segue.identifier) return;
  safeprint(*segue.identifier);
  if (*segue.identifier == "showInfo" || *segue.identifier == "showHelp") {
    if (auto help = std::dynamic_pointer_cast<HelpViewController>(segue.destination)) {
      help->prepareInfo(*segue.identifier);
    }
  }
}

void DocumentBrowserViewController::showHelp(const void*) {
  // Without a web site there is nothing to open in the desktop's browser.
  if (const auto& root = HelpViewController::webRoot()) {
    // The application object may be absent, in which case nothing is opened but the segue below
    // still runs.
    if (auto* application = platform::Application::shared()) application->open(*root);
  }
  performSegue("showHelp", this);
}

bool DocumentBrowserViewController::canPerformAction(const std::string& action, const void* sender) {
  printNow(action);
  return DocumentBrowserController::canPerformAction(action, sender);
}

// --- audio engine --------------------------------------------------------------------------

void DocumentBrowserViewController::initializeEngine() {
  // Any old engine and its sequencer are stopped before the engine is replaced.
  stopEngine();
  engine = nullptr;
  engine = platform::AVAudioEngine::make();
  // The output's bus-0 format is used for both connections below.
  const platform::AVAudioFormat format = engine->outputNode()->outputFormatForBus(0);

  auto limiter = platform::AVAudioUnitEffect::make(platform::AudioComponentDescription{
      platform::kAudioUnitType_Effect, platform::kAudioUnitSubType_PeakLimiter,
      platform::kAudioUnitManufacturer_Apple, 0, 0});
  if (!limiter) platform::fatalSetupError("*** The peak limiter could not be made ***");
  engine->attach(limiter);

  synth = std::make_shared<AudioUnitMIDISynth>(engine);
  synth->create(synthName);
  if (!synth->midiSynth) platform::fatalSetupError("*** The internal MIDI synthesizer could not be made ***");

  // The chain runs synth into limiter into main mixer.
  engine->connect(limiter, engine->mainMixerNode(), format);
  engine->connect(synth->midiSynth, limiter, format);
  synth->initialize(0, false);
  startEngine();
}

void DocumentBrowserViewController::startEngine() {
  if (!engine) {
    consistencyFailure("DocumentBrowserViewController::startEngine() : Error: Audio engine is nil.");
    return;
  }
  // A running engine is left as it is, so repeated foreground notices do not prepare or restart
  // it.
  if (engine->isRunning()) {
    safeprint("DocumentBrowserViewController::startEngine() : Warning: The audio engine is already active.");
    return;
  }
  engine->prepare();
  if (auto error = engine->start()) {
    safeprint("DocumentBrowserViewController::startEngine() : Error: " + error->description + ". \n" +
              "The audio engine could not be started.");
    return;
  }
  safeprint("DocumentBrowserViewController::startEngine() : The audio engine was started.");
  // The output fell back to a driver whose sound goes nowhere: the user hears of it once.
  if (auto reason = engine->driver().fallbackReason(); reason && !noSoundDeviceNoticed) {
    noSoundDeviceNoticed = true;
    noSoundDeviceMessage = "No sound device could be opened (" + *reason + "); MIDI Ideas goes on without sound.";
  }
}

void DocumentBrowserViewController::stopEngine() {
  if (!engine) return;
  // The sequencer stops first, so no events go to an engine that is stopping.
  if (sequencer) sequencer->stop();
  engine->stop();
}

void DocumentBrowserViewController::pauseEngine() {
  if (!engine) return;
  if (sequencer) sequencer->stop();
  // Unlike `stopEngine`, this pauses, so the next `startEngine` resumes the same graph.
  engine->pause();
}

double DocumentBrowserViewController::getSamplerate() const {
  // This reads the audio session's rate, not the engine's output format.
  return platform::AVAudioSession::sharedInstance().sampleRate();
}

void DocumentBrowserViewController::setupNotifications() {
  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<DocumentBrowserViewController> weakSelf =
      std::static_pointer_cast<DocumentBrowserViewController>(shared_from_this());
  // Observers capture the browser weakly, so registered closures do not keep it alive.
  center.addObserver(platform::ApplicationDidEnterBackgroundNotification, nullptr,
                     [weakSelf](const platform::Notification&) {
                       if (auto browser = weakSelf.lock()) browser->onBackground();
                     });
  center.addObserver(platform::ApplicationWillEnterForegroundNotification, nullptr,
                     [weakSelf](const platform::Notification&) {
                       if (auto browser = weakSelf.lock()) browser->onForeground();
                     });
  center.addObserver(platform::ApplicationWillTerminateNotification, nullptr,
                     [weakSelf](const platform::Notification&) {
                       if (auto browser = weakSelf.lock()) browser->onTerminate();
                     });
}

void DocumentBrowserViewController::onBackground() {
  safeprint("DocumentBrowserViewController::onBackground(): The app has gone to background.");
  pauseEngine();
}

void DocumentBrowserViewController::onForeground() {
  safeprint("DocumentBrowserViewController::onForeground(): The app will come to foreground.");
  startEngine();
}

void DocumentBrowserViewController::onTerminate() {
  safeprint("DocumentBrowserViewController::onTerminate(): The app is about to terminate.");
  stopEngine();
}

// --- playback ------------------------------------------------------------------------------

void DocumentBrowserViewController::playSequence(const std::vector<uint8_t>& data) {
  if (!engine) {
    consistencyFailure("DocumentBrowserViewController::playSequence Error: Audio engine not initialized");
    return;
  }
  // Any old sequencer is stopped and released before its replacement is made, so two never play at
  // once.
  if (sequencer) sequencer->stop();
  sequencer = nullptr;
  sequencer = MIDISequencer::make();
  // The delegate is set before `start`, so the first state change reaches the browser.
  sequencer->delegate = std::static_pointer_cast<DocumentBrowserViewController>(shared_from_this());
  sequencer->connect(engine);
  auto unit = synth ? synth->getAVAudioUnit() : nullptr;
  // Without a synth unit the new sequencer stays stored, connected but never loaded or started.
  if (!unit) {
    consistencyFailure("DocumentBrowserViewController::playSequence Error: Audio unit not initialized.");
    return;
  }
  // Order matters: tracks can be routed to the synth only once the data has made them.
  sequencer->loadFromData(data);
  sequencer->setTrackPorts(unit);
  sequencer->start();
}

void DocumentBrowserViewController::onSequencerStateChanged(const std::string& state) {
  printNow("sequencer state: " + state);
  // Other states are only logged.
  if (state != "play" && state != "stop") return;
  // "play" gives true and hides the buttons; "stop" gives false and shows them again.
  const bool hidden = state == "play";
  if (documentViewController && documentViewController->buttonPlay) documentViewController->buttonPlay->setHidden(hidden);
  if (documentViewController && documentViewController->buttonSave) documentViewController->buttonSave->setHidden(hidden);
  if (documentViewController && documentViewController->buttonGenerate) {
    documentViewController->buttonGenerate->setHidden(hidden);
  }
  // A stopped or finished piece has no playing position.
  if (!hidden && documentViewController && documentViewController->contentView) {
    documentViewController->contentView->clearProgress();
  }
}

// The total is not used; only the current position moves the circle's marker.
void DocumentBrowserViewController::onSequencerProgress(double current, double) {
  if (documentViewController && documentViewController->contentView) {
    documentViewController->contentView->setProgress(current);
  }
}

void DocumentBrowserViewController::onSequencerComplete() { printNow("sequencer finished."); }

void DocumentBrowserViewController::onMIDILoad(const platform::Url&) {}
