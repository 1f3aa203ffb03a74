#pragma once
// The screen of one opened MIDI idea: the circle view, a "File: <name>" label and the buttons
// Done, Generate, Save and Play. It is its document's delegate: it redraws the circle when the
// events change and hands play requests to the document browser, which owns the sequencer.
//
//   Done      stops playback and dismisses; closing writes nothing new
//   Generate  stops playback, makes, shows and plays a new idea; the document counts as unchanged
//   Save      stops playback and writes the bytes, then dismisses; when writing fails the
//             screen stays with its idea and the browser shows why
//   Play      stops playback and plays the document's bytes from their start
//
// The keyboard focus stays with the screen, where Space and Return do nothing; a button takes
// it only through Tab, and shows it.
//
// The browser makes the screen from the storyboard "Main" ("MIDIDocumentViewController"),
// sets `browser`, loads the view, sets `document`, opens the document and presents the
// screen. While a piece plays the browser hides Play, Save and Generate. When the screen has
// disappeared it closes its document and lets go of the idea (its bytes, display events and
// picture), and the browser of the piece it played. Main thread only; every line prints at once.
#include <QPointer>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/interface/MIDICircleView.hpp"
#include "app/interface/MIDIDocument.hpp"
#include "platform/ui/ViewController.hpp"

class BrowserInterface;
class QLabel;
class QPushButton;

class MIDIDocumentViewController : public platform::ViewController, public MIDIDocumentDelegate {
 public:
  /// The storyboard and identifier the screen is registered under.
  static constexpr const char* storyboardName = "Main";
  static constexpr const char* identifier = "MIDIDocumentViewController";

  MIDIDocumentViewController() = default;

  // --- document delegate ---
  /// Redraws the circle view on a clear background (it asks the document for the events).
  void midiDocumentUpdateEvents(const std::vector<std::shared_ptr<AUMIDIEventEx>>& events) override;
  /// Hands the bytes to the browser's playback; dropped without a browser.
  void midiDocumentPlaySequence(const std::vector<uint8_t>& data) override;

  // --- controls (made when the view loads) ---
  QPointer<MIDICircleView> contentView;
  QPointer<QPushButton> buttonDone;
  QPointer<QLabel> labelFile;
  QPointer<QPushButton> buttonGenerate;
  QPointer<QPushButton> buttonSave;
  QPointer<QPushButton> buttonPlay;

  // --- actions ---
  void onButtonDone();
  void onGenerate();
  void onButtonSave();
  void onButtonPlay();

  /// The browser that presents the screen (it outlives the screen).
  std::weak_ptr<BrowserInterface> browser;

  /// The document shown. Setting it makes this screen the document's delegate and the
  /// document the circle view's delegate.
  const std::shared_ptr<MIDIDocument>& document() const { return document_; }
  void setDocument(std::shared_ptr<MIDIDocument> document);

  // --- life cycle ---
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewWillLayoutSubviews() override;

 private:
  /// Stops the browser's sequencer, if there is one.
  void stopPlayback();
  /// Dismisses the screen; afterwards the browser may present again.
  void dismissToBrowser();
  /// Lets go of the shown idea once the screen has gone, and tells the browser.
  void releaseShownIdea();

  std::shared_ptr<MIDIDocument> document_;
};

/// Registers the document screen in the storyboard "Main" under "MIDIDocumentViewController".
/// The application calls it once at start-up, before the browser opens documents.
void registerMIDIDocumentViewController();
