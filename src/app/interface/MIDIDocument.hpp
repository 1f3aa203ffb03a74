#pragma once
// One MIDI idea as a document. Its content is the idea's Standard MIDI File bytes (`data`);
// beside them it keeps the display events, sample-timed render events (48000 Hz, cable 0)
// that the circle view draws. It makes fresh ideas with the arrangement generator, turns the
// bytes of an opened file into display events, tells its delegate (the document screen) to
// show them and to play the bytes, answers the circle view's questions, and logs its state
// changes.
//
//   auto fresh = std::make_shared<MIDIDocument>();           // "New MIDI Idea.mid" in the
//                                                            // temporary folder, changed
//   auto opened = std::make_shared<MIDIDocument>(fileURL);   // read when opened
//
// Main thread only (the state handler runs on the thread that changes the state). Every line
// prints at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/interface/MIDICircleView.hpp"
#include "platform/core/NotificationCenter.hpp"
#include "platform/music/MusicSequence.hpp"
#include "platform/ui/Document.hpp"

class AUMIDIEventEx;
class MIDISequence16;

/// The screen a document reports to.
class MIDIDocumentDelegate {
 public:
  virtual ~MIDIDocumentDelegate() = default;
  /// The display events have been replaced.
  virtual void midiDocumentUpdateEvents(const std::vector<std::shared_ptr<AUMIDIEventEx>>& events) = 0;
  /// Play these Standard MIDI File bytes.
  virtual void midiDocumentPlaySequence(const std::vector<uint8_t>& data) = 0;
};

class MIDIDocument : public platform::Document, public MIDICircleViewDelegate {
 public:
  /// The name of a new document in the temporary folder.
  static constexpr const char* newDocumentName = "New MIDI Idea.mid";
  /// Sample rate and cable of the display events.
  static constexpr double displaySampleRate = 48000;
  /// The most events a document opens. Opening a file builds its platform sequence, node tree
  /// and display events side by side: about 370 bytes per note at the peak, up to 490 for
  /// other kinds. A raw-data (system-exclusive) event counts twice, and once more for every
  /// 24 of its bytes up to the 1024 that its node keeps, for the dump lines each one logs.
  /// At this limit the open path stays under about 500 MB; a file over it is refused with
  /// kMusicSequenceFileErr_TooManyEvents before its node tree is built.
  static constexpr uint64_t maxEvents = 1000000;
  /// Whether a file whose events number `counts` and take `bytes` per type (both from
  /// MusicSequenceGetEventCounts) is within `maxEvents`.
  static bool withinEventLimit(const platform::MusicEventTypeCounts& counts,
                               const platform::MusicEventTypeCounts& bytes);

  /// A document for an existing file, registered for its own state changes; nothing is read
  /// until it opens.
  explicit MIDIDocument(platform::Url fileURL);
  /// A new document "New MIDI Idea.mid" in the temporary folder holding a freshly generated
  /// idea, marked changed so that saving it writes the idea.
  MIDIDocument();
  ~MIDIDocument() override;

  /// The screen to tell about new events and playback; never owned.
  std::weak_ptr<MIDIDocumentDelegate> delegate;
  /// The idea as Standard MIDI File bytes: what a save writes.
  std::optional<std::vector<uint8_t>> data;

  /// Why the last open or save failed, or why the opened file shows no notes (its bytes are no
  /// readable Standard MIDI File): one sentence naming the file and the reason. Nothing after an
  /// open or save that went well.
  const std::optional<platform::Error>& fileError() const { return fileError_; }
  /// Reads the file at `url` as an opened document would; nothing when it is a readable
  /// Standard MIDI File, otherwise the error that says why not.
  static std::optional<platform::Error> checkReadable(const platform::Url& url);

  /// Generates a new idea and returns its bytes. On success the display events are replaced
  /// and the delegate is told to show them and to play the bytes. When the idea cannot be
  /// turned into bytes, returns nothing and changes nothing. Does not store the bytes.
  std::optional<std::vector<uint8_t>> generateMIDIFile();

  // --- the circle view's questions ---
  /// The display events (shared, not copied).
  const std::vector<std::shared_ptr<AUMIDIEventEx>>& getEvents() override;
  /// The beats one turn of the circle stands for: the whole beats of the current sequencer's
  /// piece, at least 16 (16 without a browser, a sequencer or a usable length).
  double getBeatCount() override;

  // --- the document machinery ---
  /// The bytes to save; nothing (the save fails, the file stays) when there are none or they
  /// are empty. Every save starts here, so the last file error is cleared.
  std::optional<std::vector<uint8_t>> contents(const std::string& typeName) override;
  /// Takes the opened file's bytes, makes the display events and tells the delegate to show
  /// them and to play the bytes. Never fails: bytes that are no Standard MIDI File, or a file
  /// of more events than `maxEvents`, are kept with no display events and no delegate call.
  std::optional<platform::Error> load(const platform::DocumentContents& contents,
                                      const std::optional<std::string>& typeName) override;
  /// Logs, then reads through the document machinery; its error is passed on. Clears the last
  /// file error.
  std::optional<platform::Error> read(const platform::Url& url) override;
  /// Logs the error and keeps it as the file error.
  void handleError(const platform::Error& error, bool userInteractionPermitted) override;

  /// Lets go of the bytes and the display events, for a closed document whose screen has gone
  /// (opening it again reads the file anew).
  void releaseContents();

 protected:
  /// A new 16-track idea from the arrangement generator.
  virtual std::shared_ptr<MIDISequence16> makeIdea();

 private:
  /// The bytes as a music sequence; nothing (with `status` saying why) when they are no
  /// readable Standard MIDI File.
  static std::optional<platform::MusicSequence> sequenceFromData(const std::vector<uint8_t>& bytes,
                                                                 platform::OSStatus* status = nullptr);
  /// The error of a file whose bytes the reader refused with `status`.
  static platform::Error unreadableFileError(const platform::Url& url, platform::OSStatus status);
  static std::optional<std::vector<uint8_t>> sequenceData(platform::MusicSequence sequence);
  /// The sequence's node tree rebuilt and turned into display events.
  static std::vector<std::shared_ptr<AUMIDIEventEx>> displayEvents(MIDISequence16& sequence);
  void updateDocumentState();
  void handleDocStateForTransfers();
  void resolveDocumentConflict();

  platform::ObserverToken docStateObserver_;
  bool transfering_ = false;
  std::vector<std::shared_ptr<AUMIDIEventEx>> fileEvents_;
  std::optional<platform::Error> fileError_;
};
