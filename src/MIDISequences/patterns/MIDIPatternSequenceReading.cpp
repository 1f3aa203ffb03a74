// Reading a pattern sequence's platform sequence back into sections and channel patterns.
//
// The rebuild walks the tempo track and then every track below maxTracks, event by event. Each
// event becomes the node of its kind, and the node goes to one of three places:
// - the tree's tempo track: tempo events;
// - the tree track of the walked track (track 0 for the tempo track): user events;
// - the pattern of section currentPatternIndex and channel currentChannelIndex: every other
//   node. A sequence-number event sets the section and a channel-prefix event the channel
//   before it is placed itself, so it lands in the pattern it names, and so does everything
//   after it, in this track and the next ones, until the next such event. A section or channel
//   that names no pattern (a channel of 16 or more, a section at or past MAXSECTIONS) is told
//   once by getPattern(); until the next such event the nodes go to the tree track of the
//   walked track instead.
// The delegate hears of every node at once, after it is placed.
//
// Bad input is skipped, never followed: an event whose record is missing or shorter than its
// layout gives no node; a payload is copied only as far as the stated length, the bytes
// delivered and the 1024-byte capacity all reach; an event that cannot be read is passed over,
// and a track whose iterator cannot move on is left there, so the walk always ends.
#include <string>

#include "MIDISequences/patterns/MIDIPatternSequence.hpp"
#include "MIDISequences/patterns/ScopedValue.hpp"
#include "MIDISequences/sequence/EventRecordReading.hpp"
#include "platform/core/Console.hpp"

using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;
using platform::printNow;

namespace {

const char* const kNullEvent = "Fehler: Es wurde ein NULL Pointer als Event übergeben!";
const char* const kBannerStart =
    "--------------------------------- Pattern Sequence ------------------------------------START";
const char* const kBannerStop =
    "--------------------------------- Pattern Sequence -------------------------------------STOP\n";

/// Reads the events of one walked track into the pattern sequence.
class PatternEventReader : public EventRecordReader {
 public:
  PatternEventReader(MIDIPatternSequence& sequence, int index)
      : EventRecordReader(sequence), patterns_(sequence), index_(index) {}

 protected:
  void place(const std::shared_ptr<EventNode>& node, Kind kind) override {
    switch (kind) {
      case Kind::tempo: addToTempoTrack(node); return;
      case Kind::user: placeInTrack(node); return;
      case Kind::meta:
        // A sequence number or channel prefix chooses the pattern it lands in itself.
        if (const auto* number = dynamic_cast<const MetaSequenceNumberEvent*>(node.get())) {
          patterns_.currentPatternIndex = number->getSequenceNumber();
          placeInPattern(node, true);
        } else if (const auto* prefix = dynamic_cast<const MetaChannelPrefixEvent*>(node.get())) {
          patterns_.currentChannelIndex = prefix->getPrefix();
          placeInPattern(node, true);
        } else {
          placeInPattern(node, false);
        }
        return;
      case Kind::note:  // by pattern, as rendering writes it: in the tree alone the next save would lose it
      case Kind::channel:
      case Kind::sysEx:
      case Kind::other: placeInPattern(node, false); return;
    }
  }

  void recordMissing(Kind kind) override {
    printNow(kind == Kind::sysEx ? "MIDISequence::Error: Sysex event pointer is nil." : kNullEvent);
  }

  void unknownMetaType() override { printNow("Warnung: Unbekanntes Meta Event erhalten."); }

  std::string unknownTypeLine(const EventInfo& info) const override {
    return "Diagnose: Unbekanntes MIDI Event vom Type " + std::to_string(info.type) + at(info) + " erhalten.";
  }

  std::string presetID(const platform::AUPresetEvent& record) const override { return std::to_string(record.element); }

 private:
  /// Track routing: the tree track of the walked track; the tempo track's nodes go to track 0.
  void placeInTrack(const std::shared_ptr<EventNode>& node) { addToTreeTrack(node, index_); }

  /// Pattern routing. A sequence-number or channel-prefix event (`choosesPattern`) always asks
  /// for its pattern; other nodes ask only while the indexes name one, and go by track while
  /// they name none.
  void placeInPattern(const std::shared_ptr<EventNode>& node, bool choosesPattern) {
    const bool named = patterns_.currentChannelIndex < MIDIPatternSequence::Section::channelCount &&
                       patterns_.currentPatternIndex < MIDIPatternSequence::MAXSECTIONS;
    patterns_.currentPattern = choosesPattern || named
                                   ? patterns_.getPattern(patterns_.currentPatternIndex, patterns_.currentChannelIndex)
                                   : nullptr;
    if (patterns_.currentPattern) {
      patterns_.currentPattern->addEvent(node);
    } else {
      placeInTrack(node);
    }
  }

  MIDIPatternSequence& patterns_;
  const int index_;
};

}  // namespace

void MIDIPatternSequence::musicSequenceToSequenceNode() {
  const platform::MusicSequence sequence = getMusicSequence();
  if (!sequence) {
    printNow("Fehler: Die Sequenz ist undefiniert.");
    return;
  }
  currentPattern = nullptr;
  currentChannelIndex = 0;
  currentPatternIndex = 0;
  sequenceLength = 0.0;
  // Only a failed creation leaves a sequence without a tree; track routing needs one.
  if (!sequenceNode) sequenceNode = SequenceNode::create(1);
  // A section the file names is filled from the file; a "New Pattern" name would be added to
  // the file's own by every load and save.
  const ScopedValue<bool> unnamed(nameNewSections_, false);

  printNow("\nDiagnose:");
  printNow(kBannerStart);

  MusicTrack tempoTrack;
  OSStatus status = platform::MusicSequenceGetTempoTrack(sequence, &tempoTrack);
  diagnose("\nDiagnose: Tempo Spur :");
  if (status != noErr) {
    printNow(numberedFailureLine(188, status, "Die Tempo Spur konnte nicht ermittelt werden."));
    checkStatus(status);
  } else {
    getTrackLength(tempoTrack);
    getTrackTimeResolution(tempoTrack);
    iterateEvents(tempoTrack, -1);
  }

  uint32_t count = 0;
  status = platform::MusicSequenceGetTrackCount(sequence, &count);
  if (status != noErr) {
    printNow(numberedFailureLine(206, status, "Die Anzahl der Spuren konnte nicht ermittelt werden."));
    checkStatus(status);
  }
  diagnose("Diagnose: Es wurden " + std::to_string(count) + " Spuren in der MIDI Datei gefunden.");

  for (uint32_t i = 0; i < count; ++i) {
    if (i >= maxTracks) {
      printNow("Warnung: Die Anzahl der Spuren in der Sequenz ist größer als das Maximum: " +
               std::to_string(maxTracks) + ".");
      break;
    }
    MusicTrack track;
    status = platform::MusicSequenceGetIndTrack(sequence, i, &track);
    if (status != noErr) {
      printNow(numberedFailureLine(225, status, "Für den Index konnte keine Spur ermittelt werden."));
      checkStatus(status);
      break;
    }
    diagnose("\nDiagnose: Spur Nr. " + std::to_string(i) + ":");
    readTrackProperties(track);
    iterateEvents(track, static_cast<int>(i));
  }

  printNow("\nDiagnose:");
  printNow(kBannerStop);
}

void MIDIPatternSequence::iterateEvents(MusicTrack track, int index) {
  if (!track) {
    printNow("Fehler: Die Spur ist undefiniert.");
    return;
  }
  platform::MusicEventIterator iterator;
  OSStatus status = platform::NewMusicEventIterator(track, &iterator);
  if (status != noErr) {
    printNow(numberedFailureLine(266, status, "Es konnte kein Iterator erzeugt werden."));
    return;
  }
  bool hasEvent = false;
  status = platform::MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
  if (status != noErr) {
    printNow(
        numberedFailureLine(275, status, "Es konnte nicht festgestellt werden, ob sich Daten in der Spur befinden."));
    hasEvent = false;
  } else if (!hasEvent) {
    diagnose("Diagnose: Die Spur enthält keine Daten.");
  }

  PatternEventReader reader(*this, index);
  while (hasEvent) {
    EventInfo info;
    const void* data = nullptr;
    status = platform::MusicEventIteratorGetEventInfo(iterator, &info.time, &info.type, &data, &info.size);
    if (status != noErr) {
      // Nothing of an event that could not be read is used; the walk steps on.
      printNow(numberedFailureLine(296, status, "Zum Event konnten keine Informationen abgerufen werden."));
    } else {
      info.data = static_cast<const uint8_t*>(data);
      ensureSongLength(info.time);
      reader.read(info);
    }
    // A failed question leaves the flag as it was; the step below still moves on, and a step
    // that fails ends the walk, so it always ends.
    status = platform::MusicEventIteratorHasNextEvent(iterator, &hasEvent);
    if (status != noErr) {
      printNow(numberedWarningLine(1150, status, "Das Folge Event konnte nicht ermittelt werden."));
      checkStatus(status);
    }
    status = platform::MusicEventIteratorNextEvent(iterator);
    if (status != noErr) {
      printNow(numberedWarningLine(1157, status, "Das Folge Event konnte nicht abgerufen werden (Ende der Spur?)."));
      checkStatus(status);
      break;
    }
  }
  platform::DisposeMusicEventIterator(iterator);
}
