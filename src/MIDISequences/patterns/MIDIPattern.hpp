#pragma once
// MIDIPattern: a sequence of exactly one track, the pattern's track, whose beat ranges it
// edits with the platform's track editing calls: clear, cut and move a range, merge a range of
// one pattern into another (ranged and whole, both directions) and copy-insert a range of one
// pattern into another (both directions). Every range is first brought into the length of the
// track it belongs to, each correction reported with a warning.
//
// getTrack() gives the pattern's track for every index, so every inherited writer writes into
// it whatever the event's channel. The node tree has one track: nodes of every channel are
// filed under it (with the tree's clamping warning). After an edit the tree is read again from
// the changed track, so that a save, which renders the tree, keeps the edit. A pattern node or
// a track node can be rendered into the track, with a pattern's length, loop, mute, solo and
// offset as track properties.
//
// Every line of this class prints at once on the console. Nothing throws: a failure prints
// its line and ends the operation. A pattern whose creation failed has no track; each
// operation then prints the step that fails.
#include <cstdint>
#include <memory>

#include "MIDISequences/sequence/MIDISequence.hpp"
#include "MIDISequences/sequence/MakeInitialized.hpp"

class MIDIPattern : public MIDISequence {
 public:
  /// A pattern with one music sequence of one empty track and a one-track node tree.
  static std::shared_ptr<MIDIPattern> make();

  /// Number of tracks of a pattern (the track limit of the node tree's reading).
  const uint16_t trackCount = 1;
  /// The pattern's track inside its own music sequence; null when making it failed. It
  /// belongs to that sequence and goes with it.
  platform::MusicTrack musicTrack;

  /// Replaces the music sequence by a new one with one track and the node tree by a new one
  /// of one track. The argument is not used.
  void create(uint16_t numberOfTracks = 1) override;
  /// The length of the pattern's track in beats (0.0 after a failed read).
  double getLength() override;
  /// The pattern's track, for every index.
  platform::MusicTrack getTrack(int trackIndex) override;
  /// Does nothing: a pattern's events keep their own channels.
  void setChannel(uint8_t channel);

  // --- range checks against this pattern's length L -----------------------------------

  /// Clamps `begin` and `end` into [0, L] and orders them, with a warning for each
  /// correction. False (after an error line) when they are then equal.
  bool check(double& begin, double& end);
  /// Clamps `position` into [0, L], with a warning for a correction. Always true.
  bool check(double& position);

  // --- editing (each range is checked on the pattern that owns it, each target on the
  // pattern that receives the events) -------------------------------------------------

  /// Removes the events of [from, to).
  void clearRange(double from, double to);
  /// Removes the events of [from, to) and moves the later ones back by its length.
  void cut(double from, double to);
  /// Moves the events of [begin, end) later by `to` beats (clamped into [0, L]).
  void move(double begin, double end, double to);
  /// Merges the whole other pattern into this one at 0.0.
  void mergeFrom(const std::shared_ptr<MIDIPattern>& other);
  /// Merges the whole of this pattern into the other at 0.0.
  void mergeTo(const std::shared_ptr<MIDIPattern>& other);
  /// Merges [begin, end) of the other pattern into this one at `to`.
  void mergeFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
  /// Merges [begin, end) of this pattern into the other at `to`.
  void mergeTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
  /// Opens a gap at `to` in this pattern and copies [begin, end) of the other pattern into it.
  void copyFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
  /// Opens a gap at `to` in the other pattern and copies [begin, end) of this one into it.
  void copyTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);

  // --- rendering nodes into the pattern's track (the track arguments are not used) -----

  /// Empties the track, then renders track 0 of the node tree.
  void sequenceNodeToMusicSequence() override;
  /// Empties the track once, writes the node's own events and every pattern's events, and
  /// applies the patterns' settings in order (the last one's stand).
  void trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, platform::MusicTrack musicTrack) override;
  /// As trackNodeToMusicTrack().
  void trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& trackNode) override;
  /// Empties the track, writes the node's events at their positions and sets the track's
  /// length to bars x beats, its loop (one beat longer, for ever) when the node loops, mute and
  /// solo when set, and the offset when it is not negative.
  void patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode,
                               platform::MusicTrack musicTrack) override;
  /// Empties the sequence, then renders the pattern node.
  void patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode) override;

  // --- files -------------------------------------------------------------------------

  /// Renders the node tree into the track, then writes a Standard MIDI File.
  bool saveToFile(const platform::Url& url) override;
  /// Reads a Standard MIDI File (tracks not split by channel). Its first track becomes the
  /// pattern's track, later tracks are merged into it and removed, and the node tree is read
  /// from it. A failed read leaves a new empty pattern and returns false.
  bool loadFromFile(const platform::Url& url) override;

 protected:
  friend std::shared_ptr<MIDIPattern> makeInitialized<MIDIPattern>();
  MIDIPattern();
  /// The base's creation, then the pattern's own with trackCount, then loadFlag 0.
  void initialize() override;

 private:
  /// A platform call that puts a range of one track into another at a position.
  using TrackTransfer = platform::OSStatus (*)(platform::MusicTrack, platform::MusicTimeStamp,
                                               platform::MusicTimeStamp, platform::MusicTrack,
                                               platform::MusicTimeStamp);

  /// The ranged two-pattern operations: the range checked on the source, the target on the
  /// destination (this pattern when `intoThis`), then `call` from source to destination.
  void transfer(const std::shared_ptr<MIDIPattern>& other, bool intoThis, double begin, double end, double to,
                TrackTransfer call, const char* failureLine);
  /// False (after its line) when there is no music sequence or no track to render into.
  bool hasRenderTarget();
  /// Prints `failureLine` for a failed platform status; after a success reads the node tree of
  /// `changed` again from its track.
  static void finishEdit(platform::OSStatus status, const char* failureLine, MIDIPattern& changed);
  /// Writes a pattern node's events into the track and applies its settings (no emptying).
  void writePattern(const PatternNode& pattern);
  /// After a load: makes the first loaded track the pattern's track, merging the others into
  /// it and removing them; a sequence without a track gets a new one.
  void adoptLoadedTracks();
};
