/*
 * Keeps the pattern's state in musicTrack, made by create() inside the sequence that initialize()
 * builds and replaced after a load by adoptLoadedTracks(). Every edit runs one path: check()
 * clamps the range on the pattern that owns it, a platform call changes the track, and
 * finishEdit() rereads the changed pattern's node tree. The merge and copy variants differ only in
 * direction and platform call, so they share transfer(). Rendering goes the other way, from nodes
 * into the emptied track through writePattern(), and saving renders before it writes.
 */
#include "MIDISequences/patterns/MIDIPattern.hpp"

#include <string>
#include <utility>
#include <vector>

#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"

using platform::MusicSequence;
using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;
using platform::printNow;

namespace {

const char* const kNoTargetSequence = "Fehler: Die Ziel Sequenz ist undefiniert.";
const char* const kNoTargetTrack = "Fehler: Die Ziel Spur ist undefiniert.";
const char* const kNoSourceTrack = "Fehler: Die Quell Spur ist undefiniert.";
const char* const kNoSourcePattern = "Fehler: Das Quell Pattern ist undefiniert.";
const char* const kMergeFailed = "Fehler: Die Spuren konnten nicht zusammengeführt werden.";

}  // namespace

// --- construction --------------------------------------------------------------------------

MIDIPattern::MIDIPattern() = default;

std::shared_ptr<MIDIPattern> MIDIPattern::make() {
  return makeInitialized<MIDIPattern>();
}

void MIDIPattern::initialize() {
  MIDISequence::initialize();
  maxTracks = trackCount;
  create(trackCount);
  loadFlag = platform::kMusicSequenceLoadSMF_Default;
}

void MIDIPattern::create(uint16_t /*numberOfTracks*/) {
  // The track belongs to the sequence and goes with it.
  replaceMusicSequence(MusicSequence{});
  // Cleared right after the old sequence goes, so each early return below leaves musicTrack null.
  musicTrack = MusicTrack{};

  MusicSequence made;
  OSStatus status = platform::NewMusicSequence(&made);
  if (status != noErr) {
    // On this failure the pattern has neither sequence nor track, and sequenceNode keeps what it
    // held.
    printNow(numberedFailureLine(58, status, "Es konnte keine Sequenz erzeugt werden."));
    return;
  }
  replaceMusicSequence(made);
  // Saving renders the tree and loading reads into it: a pattern needs one from the start.
  sequenceNode = SequenceNode::create(trackCount);

  MusicTrack track;
  status = platform::MusicSequenceNewTrack(made, &track);
  if (status != noErr) {
    printNow("Fehler: Die interne Spur konnte nicht erzeugt werden. : " + std::to_string(status));
    return;
  }
  musicTrack = track;
}

double MIDIPattern::getLength() {
  double length = 0.0;
  uint32_t size = sizeof length;
  OSStatus status =
      platform::MusicTrackGetProperty(musicTrack, platform::kSequenceTrackProperty_TrackLength, &length, &size);
  // A failed query counts as length 0.0, so check() then clamps every range to [0, 0] and rejects
  // it.
  if (status != noErr) {
    printNow(numberedFailureLine(90, status, "Die Länge der Spur konnte nicht ermittelt werden."));
    return 0.0;
  }
  return length;
}

MusicTrack MIDIPattern::getTrack(int /*trackIndex*/) { return musicTrack; }

void MIDIPattern::setChannel(uint8_t /*channel*/) {}

// --- range checks ----------------------------------------------------------------------------

bool MIDIPattern::check(double& begin, double& end) {
  // Read once, so every clamp and warning below uses the same length.
  const double length = getLength();
  const std::string lengthText = platform::formatDouble(length);
  if (begin < 0.0) {
    begin = 0.0;
    printNow("Warnung: Die Anfangsposition ist kleiner als 0.0.");
  } else if (begin > length) {
    begin = length;
    printNow("Warnung: Die Anfangsposition ist größer als die Länge " + lengthText + ".");
  }
  if (end < 0.0) {
    end = 0.0;
    printNow("Warnung: Die Endposition ist kleiner als 0.0.");
  } else if (end > length) {
    end = length;
    printNow("Warnung: Die Endposition ist größer als die Länge " + lengthText + ".");
  }
  // Ordering comes after clamping: with length 8, begin 10 and end 3 become 8 and 3, then swap to
  // 3 and 8.
  if (begin > end) {
    std::swap(begin, end);
    printNow("Warnung: Die Anfangsposition ist größer als die Endposition.");
  }
  // Tested last, so a range wholly outside the track fails: begin -2 and end -1 both clamp to 0.0.
  if (begin == end) {
    printNow("Fehler: Die Anfangsposition ist gleich der Endposition.");
    return false;
  }
  return true;
}

bool MIDIPattern::check(double& position) {
  const double length = getLength();
  // Unlike the range check, a position equal to 0.0 or to the length passes unchanged.
  if (position < 0.0) {
    position = 0.0;
    printNow("Warnung: Die Zielposition ist 0.0.");
  } else if (position > length) {
    position = length;
    printNow("Warnung: Die Zielposition ist kleiner die Länge " + platform::formatDouble(length) + ".");
  }
  return true;
}

// --- editing -----------------------------------------------------------------------------------

void MIDIPattern::finishEdit(OSStatus status, const char* failureLine, MIDIPattern& changed) {
  // The tree is reread only after a success, so a failed edit leaves the node tree untouched.
  if (status != noErr) {
    printNow(failureLine);
    return;
  }
  changed.musicSequenceToSequenceNode();
}

void MIDIPattern::clearRange(double from, double to) {
  if (!check(from, to)) return;
  finishEdit(platform::MusicTrackClear(musicTrack, from, to), "Fehler: Die Spur konnte nicht geleert werden.", *this);
}

void MIDIPattern::cut(double from, double to) {
  if (!check(from, to)) return;
  finishEdit(platform::MusicTrackCut(musicTrack, from, to), "Fehler: Die Events konnten nicht ausgeschnitten werden.",
             *this);
}

void MIDIPattern::move(double begin, double end, double to) {
  if (!check(begin, end)) return;
  // The result is not tested: this overload only clamps and returns true.
  check(to);
  // `to` is the move time: the events move later by that many beats.
  finishEdit(platform::MusicTrackMoveEvents(musicTrack, begin, end, to),
             "Fehler: Die Events konnten nicht verschoben werden.", *this);
}

void MIDIPattern::mergeFrom(const std::shared_ptr<MIDIPattern>& other) {
  if (!other) {
    printNow(kNoSourceTrack);
    return;
  }
  // The range spans the other pattern's whole track and lands at 0.0 in this one.
  mergeFrom(other, 0.0, other->getLength(), 0.0);
}

void MIDIPattern::mergeTo(const std::shared_ptr<MIDIPattern>& other) {
  if (!other) {
    printNow(kNoSourceTrack);
    return;
  }
  // Here the range is this pattern's own length, since this pattern is the source.
  mergeTo(other, 0.0, getLength(), 0.0);
}

void MIDIPattern::mergeFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
  transfer(other, true, begin, end, to, platform::MusicTrackMerge, kMergeFailed);
}

void MIDIPattern::mergeTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
  transfer(other, false, begin, end, to, platform::MusicTrackMerge, kMergeFailed);
}

void MIDIPattern::copyFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
  transfer(other, true, begin, end, to, platform::MusicTrackCopyInsert,
           "Fehler: Die Events konnten nicht in diese Spur eingefügt werden.");
}

void MIDIPattern::copyTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
  transfer(other, false, begin, end, to, platform::MusicTrackCopyInsert,
           "Fehler: Die Events konnten nicht in die andere Spur eingefügt werden.");
}

void MIDIPattern::transfer(const std::shared_ptr<MIDIPattern>& other, bool intoThis, double begin, double end,
                           double to, TrackTransfer call, const char* failureLine) {
  // The line names the other pattern a source also when it receives the events.
  if (!other) {
    printNow(kNoSourceTrack);
    return;
  }
  // Roles are picked once, so the range is checked against the source's length and the target
  // against the destination's: with destination length 4, a target of 6 clamps to 4.
  MIDIPattern& source = intoThis ? *other : *this;
  MIDIPattern& destination = intoThis ? *this : *other;
  if (!source.check(begin, end)) return;
  destination.check(to);
  // Only the destination changed, so only its tree is reread.
  finishEdit(call(source.musicTrack, begin, end, destination.musicTrack, to), failureLine, destination);
}

// --- rendering nodes -------------------------------------------------------------------------

void MIDIPattern::writePattern(const PatternNode& pattern) {
  // Events go in at their own positions; the pattern's offset is set below as a track property,
  // not added to the times.
  for (const std::shared_ptr<EventNode>& event : pattern.eventChildren()) eventsToMusicTrack(event, musicTrack, 0.0);
  // With 2 bars of 4 beats the track length is 8.0, and a looping pattern's loop is 9.0.
  const double length = static_cast<double>(pattern.bars) * static_cast<double>(pattern.beats);
  setTrackLength(musicTrack, length);
  // The loop lasts one beat longer than the pattern and repeats for ever.
  if (pattern.loop) setLoopInfo(musicTrack, 0.0, length + 1.0, 0);
  // Cleared flags and a negative offset leave the track's earlier settings.
  if (pattern.mute) setMuteStatus(musicTrack, true);
  if (pattern.solo) setSoloStatus(musicTrack, true);
  if (pattern.offset >= 0.0) setOfssetTime(musicTrack, pattern.offset);
}

bool MIDIPattern::hasRenderTarget() {
  // Checked in this order, so a pattern without a sequence prints only the sequence line.
  if (!getMusicSequence()) {
    printNow(kNoTargetSequence);
    return false;
  }
  if (!musicTrack) {
    printNow(kNoTargetTrack);
    return false;
  }
  return true;
}

void MIDIPattern::patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode, MusicTrack /*musicTrack*/) {
  // The target is checked before the node, so on a pattern without a track a null node prints only
  // the target line.
  if (!hasRenderTarget()) return;
  if (!patternNode) {
    printNow(kNoSourcePattern);
    return;
  }
  // Emptied first, so rendering replaces the track's events instead of adding to them.
  clear(musicTrack);
  writePattern(*patternNode);
}

void MIDIPattern::trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, MusicTrack /*musicTrack*/) {
  if (!hasRenderTarget()) return;
  if (!trackNode) {
    printNow(kNoSourceTrack);
    return;
  }
  // Emptied once, so that the node's own events and every pattern's events are kept.
  clear(musicTrack);
  for (const std::shared_ptr<EventNode>& event : trackNode->eventChildren()) {
    eventsToMusicTrack(event, musicTrack, 0.0);
  }
  for (const std::shared_ptr<PatternNode>& pattern : trackNode->patternChildren()) {
    if (!pattern) {
      printNow(kNoSourcePattern);
      continue;
    }
    writePattern(*pattern);
  }
}

void MIDIPattern::sequenceNodeToMusicSequence() {
  // Without a tree a null node is passed on, which ends in the source line and writes nothing.
  clear();
  trackNodeToMusicTrack(sequenceNode ? sequenceNode->child(0) : nullptr, musicTrack);
}

void MIDIPattern::trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& trackNode) {
  // Differs from sequenceNodeToMusicSequence() only by skipping clear(); the track is still
  // emptied inside.
  trackNodeToMusicTrack(trackNode, musicTrack);
}

void MIDIPattern::patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode) {
  clear();
  // getTrack(0) answers musicTrack, and the track argument is not used anyway.
  patternNodeToMusicTrack(patternNode, getTrack(0));
}

// --- files ---------------------------------------------------------------------------------------

bool MIDIPattern::saveToFile(const platform::Url& url) {
  // Rendering first makes edits held only in the tree reach the file.
  sequenceNodeToMusicSequence();
  return MIDISequence::saveToFile(url);
}

bool MIDIPattern::loadFromFile(const platform::Url& url) {
  if (!MIDISequence::loadFromFile(url)) {
    // A failed read fell back through create(); when not even a sequence could be made, the
    // old track went with the old sequence.
    if (!getMusicSequence()) musicTrack = MusicTrack{};
    return false;
  }
  // Tracks are adopted before the tree is read, so the tree comes from the one merged track.
  adoptLoadedTracks();
  musicSequenceToSequenceNode();
  return true;
}

void MIDIPattern::adoptLoadedTracks() {
  const int count = getNumberOfTracks();
  if (count <= 0) {
    // A loaded sequence without tracks gets a new empty one, so the pattern still has a track.
    musicTrack = createTrack();
    return;
  }
  musicTrack = MIDISequence::getTrack(0);
  if (!musicTrack) return;

  // Collected before any deletion, since deleting a track moves the later ones and would shift the
  // indices getTrack(i) reads.
  std::vector<MusicTrack> further;
  for (int i = 1; i < count; ++i) {
    if (MusicTrack track = MIDISequence::getTrack(i)) further.push_back(track);
  }
  for (MusicTrack track : further) {
    // Read before the merge, since this track's own length may stretch the pattern's track.
    const double length = getTrackLength(track);
    // A beat past the length takes every event, also on a track of length 0.0.
    if (platform::MusicTrackMerge(track, 0.0, length + 1.0, musicTrack, 0.0) != noErr) {
      // The track stays rather than lose its events.
      printNow(kMergeFailed);
      continue;
    }
    // The pattern's track only grows: a merged track of length 12 stretches one of 8 to 12; a
    // shorter one changes nothing.
    if (length > getTrackLength(musicTrack)) setTrackLength(musicTrack, length);
    // Deleted only after its events went into the pattern's track.
    deleteTrack(track);
  }
}
