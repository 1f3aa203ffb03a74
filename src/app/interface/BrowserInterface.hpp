#pragma once
// What the documents and the document screen need of the application's document browser: it
// owns the current sequencer, plays Standard MIDI File bytes, shows file errors, and refuses to
// present a second screen while `isPresenting` is set. The document browser implements this
// interface and makes itself reachable through the global `browserViewController` when its view
// has loaded.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MIDISequencer;

class BrowserInterface {
 public:
  virtual ~BrowserInterface() = default;

  /// Stops and replaces the current sequencer and plays `data` from beat 0.
  virtual void playSequence(const std::vector<uint8_t>& data) = 0;
  /// Shows the "File Error" alert with `message`, one sentence naming the file and what went
  /// wrong, over the screen on top.
  virtual void presentFileError(const std::string& message) = 0;
  /// A document screen has gone for good and let go of its idea (its document closed, or failed
  /// to): the piece it played and the memory it took may go too. Nothing by default.
  virtual void documentScreenClosed() {}

  /// The sequencer of the piece last started; null before the first playback and once the
  /// screen that played it has gone.
  std::shared_ptr<MIDISequencer> sequencer;
  /// True while a document screen or an alert of the browser is shown.
  bool isPresenting = false;
};

/// The one document browser; empty until the browser has loaded its view (and in tests that
/// install none).
extern std::weak_ptr<BrowserInterface> browserViewController;
