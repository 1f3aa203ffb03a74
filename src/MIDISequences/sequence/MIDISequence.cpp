// MIDISequence's core: construction and release, tracks and their properties, the platform
// sequence it holds, delegate notices and the writers' shared steps, what the reading walk
// recorded, and the whole-sequence operations (files, diagnostics). The event writers, the
// reading walk, tempo, render events and the node-tree conversion are in the
// MIDISequence*.cpp files beside this one.
#include "MIDISequences/sequence/MIDISequence.hpp"

#include <algorithm>
#include <limits>

#include "Common/Logging.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/music/MusicStatus.hpp"

using platform::MusicSequence;
using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;

namespace {

// One shared line for each operation that finds no platform sequence; getNumberOfTracks, getTrack
// and diagnostics print it and then return their empty value.
const char* const kSequenceUndefined = "MIDISequence::Fehler: Die Sequenz ist undefiniert.";

/// The German sentence for a platform status.
const char* statusSentence(OSStatus status) {
  // Maps the listed platform statuses to a German sentence. Any other status, noErr included, gets
  // the default sentence. checkStatus prints the result as its third line.
  switch (status) {
    case platform::kAudioToolboxErr_InvalidSequenceType: return "Ungültiger Sequenztyp.";
    case platform::kAudioToolboxErr_TrackIndexError: return "Falscher Spur Index.";
    case platform::kAudioToolboxErr_TrackNotFound: return "Spur wurde nicht gefunden.";
    case platform::kAudioToolboxErr_EndOfTrack: return "Ende der Spur.";
    case platform::kAudioToolboxErr_StartOfTrack: return "Anfang der Spur.";
    case platform::kAudioToolboxErr_IllegalTrackDestination: return "Ungültiges Spurenziel.";
    case platform::kAudioToolboxErr_NoSequence: return "Keine Sequenz.";
    case platform::kAudioToolboxErr_InvalidEventType: return "Ungültiger Event Typ.";
    case platform::kAudioToolboxErr_InvalidPlayerState: return "Ungültiger Player Status.";
    case platform::kAudioToolboxErr_CannotDoInCurrentContext: return "Aktion im momentanen Kontext nicht möglich.";
    default: return "Etwas ist fehlgeschlagen.";
  }
}

// Hands the platform a pointer to `value` and its exact size, so T must be the type the property
// expects: uint8_t for the flags, double for length and offset, the loop record for loop info.
template <typename T>
OSStatus writeProperty(MusicTrack track, uint32_t propertyID, const T& value) {
  return platform::MusicTrackSetProperty(track, propertyID, &value, sizeof(T));
}

/// A time just past the last event of a non-empty track, at least `atLeast`.
double endOfEvents(MusicTrack track, double atLeast) {
  // A negative `atLeast` is raised to 0, so the range handed to MusicTrackClear never starts after
  // it ends; for example, -2 gives 0.
  double end = std::max(atLeast, 0.0);
  platform::MusicEventIterator iterator;
  // Without an iterator, the length passed in alone decides the end.
  if (platform::NewMusicEventIterator(track, &iterator) != noErr) return end;
  // Seeking to the largest double puts the iterator past the last event, and stepping back lands
  // on that event. When the track is empty one of these steps fails, and the end stays at
  // `atLeast`.
  if (platform::MusicEventIteratorSeek(iterator, std::numeric_limits<double>::max()) == noErr &&
      platform::MusicEventIteratorPreviousEvent(iterator) == noErr) {
    platform::MusicTimeStamp last = 0;
    if (platform::MusicEventIteratorGetEventInfo(iterator, &last, nullptr, nullptr, nullptr) == noErr) {
      // One beat past the last time stamp, so the clear range also covers that event. With length
      // 0 and a last event at beat 3.5 the end is 4.5; with length 8 and the same event it stays
      // 8.
      end = std::max(end, last + 1.0);
    }
  }
  // Reached on every path after the iterator was made, whether or not the seek and the read
  // succeeded.
  platform::DisposeMusicEventIterator(iterator);
  return end;
}

}  // namespace

// --- construction and release ----------------------------------------------------------------

MIDISequence::MIDISequence() = default;

// Construction runs in two phases through makeInitialized, so initialize() and the create() it
// calls are dispatched on the finished object and reach a subclass override.
std::shared_ptr<MIDISequence> MIDISequence::make() {
  return makeInitialized<MIDISequence>();
}

// Because create() is virtual, a subclass that overrides it receives this call with a count of 1.
void MIDISequence::initialize() { create(1); }

MIDISequence::~MIDISequence() {
  // Only this object's reference goes: a platform sequence that another holder still uses
  // keeps its events.
  if (musicSequence_) platform::DisposeMusicSequence(musicSequence_);
}

// The subclass hook runs before the dispose, while the old sequence still exists. When nothing is
// held, neither step runs. A null `adopted` leaves the object without a platform sequence.
void MIDISequence::replaceMusicSequence(MusicSequence adopted) {
  if (musicSequence_) {
    willReleaseMusicSequence();
    platform::DisposeMusicSequence(musicSequence_);
  }
  musicSequence_ = adopted;
}

// The status is written in decimal, then ". " and a newline, then the sentence. For example,
// status 5 and sentence "X" give "MIDISequence::Fehler: 5. \nX".
std::string MIDISequence::statusLine(OSStatus status, const std::string& sentence) {
  return "MIDISequence::Fehler: " + std::to_string(status) + ". \n" + sentence;
}

std::string MIDISequence::warningLine(OSStatus status, const std::string& sentence) {
  return "MIDISequence::Warnung: " + std::to_string(status) + ". \n" + sentence;
}

// The numbered forms drop the class prefix and put the caller's number first, for example "3
// Fehler: 5. \nX".
std::string MIDISequence::numberedFailureLine(int number, OSStatus status, const std::string& sentence) {
  return std::to_string(number) + " Fehler: " + std::to_string(status) + ". \n" + sentence;
}

std::string MIDISequence::numberedWarningLine(int number, OSStatus status, const std::string& sentence) {
  return std::to_string(number) + " Warnung: " + std::to_string(status) + ". \n" + sentence;
}

// --- tracks ----------------------------------------------------------------------------------

void MIDISequence::create(uint16_t numberOfTracks) {
  // Drops the held sequence first, through the subclass hook. If making the new one fails, the
  // object stays without a platform sequence and sequenceNode keeps its previous tree.
  replaceMusicSequence(MusicSequence{});

  MusicSequence made;
  OSStatus status = platform::NewMusicSequence(&made);
  if (status != noErr) {
    safeprint(statusLine(status, "Es konnte keine Sequenz erzeugt werden."));
    return;
  }
  // Stored before the loop, because the loop adds its tracks through the member.
  musicSequence_ = made;

  // When one track fails, the method returns with the tracks made so far and without building a
  // new tree. The platform track count and the tree's track count can then differ.
  for (uint16_t i = 0; i < numberOfTracks; ++i) {
    MusicTrack track;
    status = platform::MusicSequenceNewTrack(musicSequence_, &track);
    if (status != noErr) {
      safeprint("MIDISequence::Fehler: Die Spuren für die Aufnahme konnten nicht erzeugt werden. : " +
                std::to_string(status));
      checkStatus(status);
      return;
    }
  }
  // A tree needs at least one track for the writers' lookups; a count of 0 gets one.
  sequenceNode = SequenceNode::create(std::max<uint16_t>(numberOfTracks, 1));
}

MusicTrack MIDISequence::createTrack() {
  MusicTrack track;
  OSStatus status = platform::MusicSequenceNewTrack(musicSequence_, &track);
  if (status != noErr) {
    safeprint("MIDISequence::Fehler: Die Spur konnte nicht erzeugt werden. : " + std::to_string(status));
    checkStatus(status);
    // A null track tells the caller that creation failed; the status has already been logged by
    // both the short line and checkStatus.
    return MusicTrack{};
  }
  return track;
}

// Each track after the removed one moves down one index, so indices kept from getTrackIndex or
// used with getTrack now refer to other tracks.
void MIDISequence::deleteTrack(MusicTrack track) {
  OSStatus status = platform::MusicSequenceDisposeTrack(musicSequence_, track);
  if (status != noErr) {
    safeprint("MIDISequence::Fehler: Die Spur konnte nicht gelöscht werden. : " + std::to_string(status));
    checkStatus(status);
  }
}

// The count is read once. Without a sequence it is -1, so the loop does not run, but
// sequenceLength is still set to 0. A null track from getTrack reaches clear(track), where isEmpty
// logs and reports it empty.
void MIDISequence::clear() {
  const int count = getNumberOfTracks();
  for (int i = 0; i < count; ++i) clear(getTrack(i));
  sequenceLength = 0;
}

void MIDISequence::clear(MusicTrack track) {
  // A track without events needs nothing. Otherwise clear up to the last event, also when the
  // track's length property is shorter than its events (or 0 for events at beat 0 only).
  if (isEmpty(track)) return;
  const double length = getTrackLength(track);
  OSStatus status = platform::MusicTrackClear(track, 0.0, endOfEvents(track, length));
  if (status != noErr) {
    // This is only a warning line; checkStatus is not called.
    safeprint("MIDISequence::Warnung: Die Spur konnte nicht geleert werden oder hatte keine Events.");
  }
}

// 0 is also the index of the first track, so the logged line is the only sign that the lookup
// failed.
uint32_t MIDISequence::getTrackIndex(MusicTrack track) {
  uint32_t index = 0;
  OSStatus status = platform::MusicSequenceGetTrackIndex(musicSequence_, track, &index);
  if (status != noErr) {
    safeprint("MIDISequence::Fehler: Der Spur Index konnte nicht ermittelt werden.");
    return 0;
  }
  return index;
}

// --- track properties ---------------------------------------------------------------------

namespace {

/// Reads one property of exactly sizeof(T) bytes. After a failure it logs one line with
/// `sentence` (no status texts) and gives `start`.
template <typename T>
T readTrackValue(MusicTrack track, uint32_t propertyID, T start, const char* sentence) {
  T value = start;
  uint32_t size = sizeof(T);
  OSStatus status = platform::MusicTrackGetProperty(track, propertyID, &value, &size);
  if (status != noErr) {
    // Formatted like statusLine, but without checkStatus's description lines.
    safeprint("MIDISequence::Fehler: " + std::to_string(status) + ". \n" + sentence);
    return start;
  }
  return value;
}

}  // namespace

// Each getter builds its diagnostic string only while diagnosing() is true, which keeps the cost
// off the reading walk otherwise.
double MIDISequence::getTrackLength(MusicTrack track) {
  const double length = readTrackValue(track, platform::kSequenceTrackProperty_TrackLength, 0.0,
                                       "Die Länge der Spur konnte nicht ermittelt werden.");
  if (diagnosing()) diagnose("Diagnose: Spur Länge: " + platform::formatDouble(length));
  return length;
}

platform::MusicTrackLoopInfo MIDISequence::getTrackLoopInfo(MusicTrack track) {
  const platform::MusicTrackLoopInfo info =
      readTrackValue(track, platform::kSequenceTrackProperty_LoopInfo, platform::MusicTrackLoopInfo{},
                     "Loop Info für die Spur konnte nicht ermittelt werden.");
  if (diagnosing())
    diagnose("Diagnose: Loop Dauer: " + platform::formatDouble(info.loopDuration) +
             ", Loop Anzahl: " + std::to_string(info.numberOfLoops));
  return info;
}

double MIDISequence::getTrackOffsetTime(MusicTrack track) {
  // The start value -1.0 lets a caller tell a failed read apart from a real offset of 0.
  const double offset = readTrackValue(track, platform::kSequenceTrackProperty_OffsetTime, -1.0,
                                       "Der Zeitverstaz der Spur konnte nicht ermittelt werden.");
  if (diagnosing()) diagnose("Diagnose: Zeitversatz: " + platform::formatDouble(offset));
  return offset;
}

bool MIDISequence::getTrackMuteStaus(MusicTrack track) {
  // The flag is read as one byte, and any non-zero byte counts as true.
  const bool value = readTrackValue<uint8_t>(track, platform::kSequenceTrackProperty_MuteStatus, 0,
                                             "Die Stumm Schaltung der Spur konnte nicht ermittelt werden.") != 0;
  if (diagnosing()) diagnose("Diagnose: Stumm Schaltung: " + platform::formatBool(value));
  return value;
}

bool MIDISequence::getTrackSoloStatus(MusicTrack track) {
  const bool value = readTrackValue<uint8_t>(track, platform::kSequenceTrackProperty_SoloStatus, 0,
                                             "Die Solo Schaltung der Spur konnte nicht ermittelt werden.") != 0;
  if (diagnosing()) diagnose("Diagnose: Solo Schaltung: " + platform::formatBool(value));
  return value;
}

bool MIDISequence::getTrackAutomatedParameters(MusicTrack track) {
  const bool value = readTrackValue<uint8_t>(track, platform::kSequenceTrackProperty_AutomatedParameters, 0,
                                             "Die Automations Info der Spur konnte nicht ermittelt werden.") != 0;
  if (diagnosing()) diagnose("Diagnose: Automations Spur: " + platform::formatBool(value));
  return value;
}

// The returned values are discarded. The calls are made for their diagnostic lines and failure
// logs, which appear in this order.
void MIDISequence::readTrackProperties(MusicTrack track) {
  getTrackLength(track);
  getTrackLoopInfo(track);
  getTrackOffsetTime(track);
  getTrackMuteStaus(track);
  getTrackSoloStatus(track);
  getTrackAutomatedParameters(track);
}

int16_t MIDISequence::getTrackTimeResolution(MusicTrack track) {
  // A failed read gives 0.
  const int16_t resolution = readTrackValue<int16_t>(track, platform::kSequenceTrackProperty_TimeResolution, 0,
                                                     "Die Zeitauflösung der Spur konnte nicht ermittelt werden.");
  if (diagnosing()) diagnose("Diagnose: Zeitauflösung der Spur: " + std::to_string(resolution));
  return resolution;
}

void MIDISequence::setTrackLength(MusicTrack track, double value) {
  // Only negative values are clamped, so -3 becomes 0. NaN is not less than 0 and passes through
  // unchanged.
  const double length = value < 0 ? 0.0 : value;
  OSStatus status = writeProperty(track, platform::kSequenceTrackProperty_TrackLength, length);
  if (status != noErr) safeprint(statusLine(status, "Die Länge der Spur konnte nicht gesetzt werden."));
}

void MIDISequence::setLoopInfo(MusicTrack track, double from, double to, int32_t times) {
  platform::MusicTrackLoopInfo info{};
  // Only the difference is stored, not `from`. For example, from 2 to 10 gives 8 beats, while from
  // 10 to 2 gives -8, which is replaced by 4. `times` goes in unchanged.
  info.loopDuration = to - from;
  if (info.loopDuration < 0) info.loopDuration = 4.0;
  info.numberOfLoops = times;
  OSStatus status = writeProperty(track, platform::kSequenceTrackProperty_LoopInfo, info);
  if (status != noErr) {
    safeprint("MIDISequence::Fehler: Die Loop Information konnte nicht zur Spur hinzugefügt werden: " +
              std::to_string(status));
  }
}

void MIDISequence::setOfssetTime(MusicTrack track, double offset) {
  OSStatus status = writeProperty(track, platform::kSequenceTrackProperty_OffsetTime, offset);
  if (status != noErr) safeprint(statusLine(status, "Der Zeitverstaz der Spur konnte nicht gestzt werden."));
}

void MIDISequence::setMuteStatus(MusicTrack track, bool value) {
  // Written as one byte, 1 or 0, matching the one-byte reads of the getters.
  const uint8_t flag = value ? 1 : 0;
  OSStatus status = writeProperty(track, platform::kSequenceTrackProperty_MuteStatus, flag);
  if (status != noErr) {
    safeprint(statusLine(status, "Die Stumm Schaltung der Spur konnte nicht gestzt werden."));
  }
}

void MIDISequence::setSoloStatus(MusicTrack track, bool value) {
  const uint8_t flag = value ? 1 : 0;
  OSStatus status = writeProperty(track, platform::kSequenceTrackProperty_SoloStatus, flag);
  if (status != noErr) {
    safeprint(statusLine(status, "Die Solo Schaltung der Spur konnte nicht gesetzt werden."));
  }
}

void MIDISequence::setAutomatedParameters(const std::vector<MusicTrack>& /*tracks*/) {}

void MIDISequence::setTimeResolution(const std::vector<MusicTrack>& /*tracks*/) {}

// Goes straight to the platform's diagnostic output, separate from safeprint.
void MIDISequence::diagnose(const std::string& line) const { platform::printDiagnostic(line); }

bool MIDISequence::diagnosing() const { return platform::diagnosticsEnabled(); }

// --- the platform sequence ---------------------------------------------------------------

void MIDISequence::setMusicSequence(MusicSequence sequence) {
  // The old sequence passes through the subclass hook before the new one is adopted. sequenceNode
  // and sequenceLength still describe the old sequence afterwards.
  replaceMusicSequence(sequence);
  // A null handle is installed anyway; the warning follows.
  if (!musicSequence_) safeprint("MIDISequence::Warnung: Die Sequenz wurde auf NULL gesetzt.");
}

// No reference is added, so the handle is valid only while this object holds it.
MusicSequence MIDISequence::getMusicSequence() { return musicSequence_; }

std::shared_ptr<SequenceNode> MIDISequence::getSequenceNode() { return sequenceNode; }

// Kept by ensureSongLength and clear(); it is not recomputed from the tracks.
double MIDISequence::getLength() { return sequenceLength; }

int MIDISequence::getNumberOfTracks() {
  // -1 means there is no sequence, whereas a failed count gives 0.
  if (!musicSequence_) {
    safeprint(kSequenceUndefined);
    return -1;
  }
  uint32_t count = 0;
  OSStatus status = platform::MusicSequenceGetTrackCount(musicSequence_, &count);
  if (status != noErr) {
    safeprint(statusLine(status, "Die Anzahl der Spuren konnte nicht ermittelt werden."));
    checkStatus(status);
    return 0;
  }
  // Clamped to INT_MAX so that a huge count cannot wrap to a negative number and be taken for the
  // no-sequence answer.
  return static_cast<int>(std::min<uint32_t>(count, std::numeric_limits<int>::max()));
}

MusicTrack MIDISequence::getTrack(int trackIndex) {
  if (!musicSequence_) {
    safeprint(kSequenceUndefined);
    return MusicTrack{};
  }
  MusicTrack track;
  // A negative index has no track; the platform's answer for it is the track-index status.
  OSStatus status = trackIndex < 0
                        ? platform::kAudioToolboxErr_TrackIndexError
                        : platform::MusicSequenceGetIndTrack(musicSequence_, static_cast<uint32_t>(trackIndex), &track);
  // Checking the handle as well rejects a null track that comes back with noErr.
  if (status != noErr || !track) {
    safeprint(statusLine(status, "Für den Index konnte keine Spur gefunden werden."));
    checkStatus(status);
    return MusicTrack{};
  }
  return track;
}

// --- delegate notices ---------------------------------------------------------------------

void MIDISequence::postDelegateNotice(std::function<void(SequenceFoundDelegate&)> notify) {
  // When no delegate is set at posting time, no notice is queued at all, even if one is set before
  // the queue would have run.
  if (delegate_.expired()) return;
  if (std::shared_ptr<MIDISequence> self = weak_from_this().lock()) {
    // The notice keeps the sequence alive and asks it for its delegate when it runs.
    platform::MainQueue::async([self = std::move(self), notify = std::move(notify)] {
      // The delegate is looked up when the block runs, so a delegate set in the meantime gets the
      // notice and a removed one gets none.
      if (std::shared_ptr<SequenceFoundDelegate> delegate = self->delegate_.lock()) notify(*delegate);
    });
  } else {
    // A sequence not held by a shared_ptr cannot be kept alive: tell the delegate of now.
    platform::MainQueue::async([delegate = delegate_, notify = std::move(notify)] {
      // This branch captured the weak delegate at posting time, so a later setDelegate does not
      // redirect the notice.
      if (std::shared_ptr<SequenceFoundDelegate> strong = delegate.lock()) notify(*strong);
    });
  }
}

// --- the writers' shared steps -------------------------------------------------------------

bool MIDISequence::fileInTree(const std::shared_ptr<EventNode>& event) {
  // sequenceNode is null only when making the first platform sequence failed.
  if (!sequenceNode) {
    safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert.");
    return false;
  }
  // The event's channel picks the tree track. Channel 3 on a 16-track tree files under track 3; on
  // a one-track tree the tree clamps it to track 0.
  std::shared_ptr<TrackNode> track = sequenceNode->getTrack(static_cast<uint16_t>(event->channel));
  // With no tree track the caller's message function is skipped, so the event reaches neither the
  // tree nor the platform track.
  if (!track) return false;
  track->addEvent(event);
  return true;
}

// --- what the reading walk recorded --------------------------------------------------------

uint8_t MIDISequence::getChannelAssignment(uint8_t channel) {
  // The argument is a position in channelAssignments, not a MIDI channel. With entries read as
  // channels 9 and 2, getChannelAssignment(1) gives 2. A null entry gives 0, like a position past
  // the end.
  if (channel < channelAssignments.size() && channelAssignments[channel]) {
    return channelAssignments[channel]->channel;
  }
  return 0;
}

uint8_t MIDISequence::getPatchForChannel(uint8_t channel) {
  // patches starts with 16 entries; the size check still guards a vector that was resized.
  if (channel < 16 && channel < patches.size()) return patches[channel];
  return 0;
}

// --- whole-sequence operations ------------------------------------------------------------

void MIDISequence::diagnostics() {
  if (!musicSequence_) {
    safeprint(kSequenceUndefined);
    return;
  }
  // The platform prints its dump of the whole sequence immediately.
  platform::CAShow(musicSequence_);
}

// Prints even for noErr, so callers call it only after a failure.
void MIDISequence::checkStatus(OSStatus status) {
  safeprint("Fehler: " + std::to_string(status));
  safeprint(platform::osStatusDescription(status));
  safeprint(statusSentence(status));
}

bool MIDISequence::saveToFile(const platform::Url& url) {
  if (!musicSequence_) {
    safeprint("MIDISequence::Fehler: MusicSequence konnte nicht initialisiert werden.");
    return false;
  }
  // Resolution 0: the platform's default of 480 ticks per quarter note.
  std::string reason;
  OSStatus status = platform::MusicSequenceFileCreate(musicSequence_, url, platform::kMusicSequenceFile_MIDIType,
                                                      platform::kMusicSequenceFileFlags_EraseFile, 0, &reason);
  if (status != noErr) {
    safeprint("MIDISequence::Fehler: Die MIDI Datei konnte nicht gespeichert werden. : " + std::to_string(status));
    checkStatus(status);
    // The system's own words for a failed write ("No space left on device").
    if (!reason.empty()) safeprint("MIDISequence::Fehler: " + url.path() + ": " + reason);
    return false;
  }
  return true;
}

bool MIDISequence::loadFromFile(const platform::Url& url) {
  // The same steps as create(), but without adding tracks; the file supplies them.
  replaceMusicSequence(MusicSequence{});

  MusicSequence made;
  OSStatus status = platform::NewMusicSequence(&made);
  if (status != noErr) {
    safeprint(statusLine(status, "Es konnte keine Sequenz erzeugt werden."));
    return false;
  }
  musicSequence_ = made;

  // loadFlag is read at this point, so setting it before the call changes how channels map to
  // tracks.
  status = platform::MusicSequenceFileLoad(musicSequence_, url, platform::kMusicSequenceFile_MIDIType, loadFlag);
  if (status != noErr) {
    safeprint(statusLine(status, "Die MIDI Datei konnte nicht geladen werden."));
    checkStatus(status);
    // create(16), through any override, drops the partly loaded sequence and replaces the tree
    // with 16 empty tracks, so the earlier tree is gone as well.
    create(16);
    return false;
  }
  // On success the node tree still describes the previous sequence until it is rebuilt.
  return true;
}
