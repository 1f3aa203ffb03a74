#pragma once
// The application's root screen and central controller: a document browser over the Documents
// folder that is its own delegate. At start-up it provides the default document "New MIDI
// Idea.mid", builds and starts the audio graph (internal General MIDI synth -> peak limiter ->
// main mixer) and follows the application into the background, the foreground and termination.
// It creates new idea documents, opens documents on the document screen one at a time, shows
// the "File Error" alert for files it cannot open, import or save and for a Documents folder it
// cannot use, and once the "Sound Error" alert when no sound device could be opened (over the
// first document screen, where the idea plays without sound), leads to the help screens, plays
// Standard MIDI File bytes on a fresh sequencer for every request and, as that sequencer's
// delegate, hides the document screen's Play, Save and Generate buttons while a piece plays and
// moves its playing position. When a document screen has gone it lets go of the sequencer and
// hands the memory of the closed document back to the system.
//
// Held by std::shared_ptr (the storyboard makes it); main thread only. Once its view has
// loaded, the global `browserViewController` refers to it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MIDISequences/playback/MIDISequencer.hpp"
#include "app/interface/BrowserInterface.hpp"
#include "platform/audio/AVAudioEngine.hpp"
#include "platform/core/Timer.hpp"
#include "platform/ui/DocumentBrowserController.hpp"

class AudioUnitMIDISynth;
class MIDIDocumentViewController;

class DocumentBrowserViewController : public platform::DocumentBrowserController,
                                      public platform::DocumentBrowserDelegate,
                                      public MIDISequencerDelegate,
                                      public BrowserInterface {
 public:
  /// The storyboard identifier of the browser.
  static constexpr const char* storyboardIdentifier = "DocumentBrowserViewController";
  /// The default document, in the resources and in the Documents folder.
  static constexpr const char* defaultDocumentName = "New MIDI Idea.mid";
  /// The context name of the internal synth.
  static constexpr const char* synthName = "Internal MIDI Synth (MT)";

  /// The document screen made by the last open that passed the guard; never cleared.
  std::shared_ptr<MIDIDocumentViewController> documentViewController;

  /// Browses the Documents folder.
  DocumentBrowserViewController();

  /// Default document, global reference, delegate, options, audio graph, life-cycle observers.
  void viewDidLoad() override;

  // --- documents ---
  /// Makes a new idea document in the temporary folder, saves and closes it and hands it back
  /// to be moved into the Documents folder (under a free name).
  void didRequestDocumentCreation(platform::DocumentBrowserController& browser,
                                  platform::DocumentCreationImportHandler importHandler) override;
  /// Opens the imported document.
  void didImportDocument(platform::DocumentBrowserController& browser, const platform::Url& source,
                         const platform::Url& destination) override;
  /// Shows the "File Error" alert with the error's description (or, without one, that the file
  /// could not be opened).
  void failedToImportDocument(platform::DocumentBrowserController& browser, const platform::Url& url,
                              const std::optional<platform::Error>& error) override;
  /// A file from elsewhere is imported only when it is a readable Standard MIDI File.
  std::optional<platform::Error> checkDocumentToImport(platform::DocumentBrowserController& browser,
                                                       const platform::Url& url) override;
  /// Opens the first picked document.
  void didPickDocuments(platform::DocumentBrowserController& browser, const std::vector<platform::Url>& urls) override;
  /// Opens the document at `url` on the document screen; refused with a warning line while a
  /// screen or an alert is shown or another open is still under way. A file that cannot be
  /// read gets the "File Error" alert and no screen; one that is no readable Standard MIDI File
  /// opens with an empty circle and the alert over it.
  void presentDocument(const platform::Url& url);
  /// The "File Error" alert with `message` and an "OK" button, over the screen on top.
  void presentFileError(const std::string& message) override;
  /// Lets go of the current sequencer unless it plays; once the render thread has let go of
  /// its piece too, the engine frees it and the heap's free memory goes back to the system.
  void documentScreenClosed() override;
  /// Whether the memory of a closed document is still on its way back (for a second at most).
  bool isReturningMemory() const { return memoryTimer && memoryTimer->isValid(); }
  /// An alert with the caption and "Message: " and the message, and an "OK" button.
  void showMessage(const std::string& caption, const std::string& message);

  // --- help ---
  /// Hands "showHelp" and "showInfo" to the help screen.
  void prepare(platform::StoryboardSegue& segue, const void* sender) override;
  /// Opens the program's web site (when the build names one) in the desktop's browser, then
  /// shows the manual.
  void showHelp(const void* sender);
  /// Logs the action's name and answers as the base does.
  bool canPerformAction(const std::string& action, const void* sender) override;

  // --- audio engine and playback ---
  /// Prepares and starts the engine unless it runs already.
  void startEngine();
  /// Stops the current sequencer and the engine; nothing without an engine.
  void stopEngine();
  /// Stops the current sequencer and pauses the engine; nothing without an engine.
  void pauseEngine();
  /// The audio session's sample rate in Hz.
  double getSamplerate() const;
  /// Stops and replaces the current sequencer and plays `data` from beat 0 through the synth.
  void playSequence(const std::vector<uint8_t>& data) override;

  void onBackground();
  void onForeground();
  void onTerminate();

  // --- sequencer delegate ---
  /// "play" hides the screen's Play, Save and Generate buttons, "stop" shows them again and
  /// removes the circle's playing position.
  void onSequencerStateChanged(const std::string& state) override;
  /// Moves the screen's playing position.
  void onSequencerProgress(double current, double total) override;
  void onSequencerComplete() override;
  void onMIDILoad(const platform::Url& url) override;

  /// The engine and the synth (null before the view has loaded).
  const std::shared_ptr<platform::AVAudioEngine>& audioEngine() const { return engine; }
  const std::shared_ptr<AudioUnitMIDISynth>& midiSynth() const { return synth; }

 private:
  void getDirectories();
  void provideDefaultDocuments();
  void initializeEngine();
  void setupNotifications();
  /// What the "File Error" alert says when `url` could not be opened or imported: the error's
  /// description, or without one "Could not open file '<path>'." (localised).
  static std::string openFailure(const std::optional<platform::Error>& error, const platform::Url& url);
  /// Puts an alert of the browser up over the top-most screen and sets `isPresenting`.
  void presentAlert(const std::optional<std::string>& title, const std::string& message);
  /// Whether the document screen is shown now.
  bool isDocumentScreenShown() const;
  /// The "Sound Error" alert, when the audio output found no device and has not said so yet.
  void presentNoSoundDeviceAlert();
  /// Gives the memory of `released` (a sequencer let go of) back once nothing holds it: the
  /// engine frees the render plans that held its piece and the heap returns its free pages.
  void returnMemoryOf(std::weak_ptr<MIDISequencer> released);

  std::string resourcesPath;
  std::string documentsPath;
  std::shared_ptr<platform::AVAudioEngine> engine;
  std::shared_ptr<AudioUnitMIDISynth> synth;
  /// Set when an open passes the guard, until the open has completed: a second request made
  /// before then is refused.
  bool openPending = false;
  /// Why nothing sounds, when the engine plays through a stand-in because no sound device could
  /// be opened: said over the first document screen shown, where the idea seems to play.
  std::optional<std::string> noSoundDeviceMessage;
  bool noSoundDeviceNoticed = false;
  /// Waits for the render thread to let go of a released piece (see `returnMemoryOf`).
  std::shared_ptr<platform::RepeatingTimer> memoryTimer;
};
