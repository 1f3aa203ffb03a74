#pragma once
// The root of the node tree: a tempo track and up to 1000 tracks. Built through create(), which
// restarts the process-wide event numbering at 1. All trees are used from one thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/events/TrackNode.hpp"

class SequenceNode : public std::enable_shared_from_this<SequenceNode> {
  struct Token {
    explicit Token() = default;
  };

 public:
  /// A tree with its tempo track (channel 255) and one track on channel 0.
  static std::shared_ptr<SequenceNode> create();
  /// A tree with trackCount tracks, track i on channel i (wrapping above 255). A count above
  /// maxTracks prints the limit error and keeps one track; 0 gives one track.
  static std::shared_ptr<SequenceNode> create(uint16_t trackCount);

  explicit SequenceNode(Token);
  SequenceNode(const SequenceNode&) = delete;
  SequenceNode& operator=(const SequenceNode&) = delete;

  /// The shared event counter of all trees; every create() sets it to 1.
  static inline int counter = 1;

  static constexpr uint16_t maxTracks = 1000;
  uint16_t numberOfTracks = 1;
  std::shared_ptr<TrackNode> tempoTrack;
  std::vector<std::shared_ptr<TrackNode>> tracks;
  std::string text = "Song Beschreibung";
  std::string copyright = "Copyright (c) 2026 MIDI Ideas";

  /// Appends a track on channel 0 and returns its id (0); at the limit prints the error line.
  uint16_t addTrack();
  /// Removes the first track with this id; never the tempo track.
  void removeTrack(uint16_t id);
  /// The first track with this id, or null.
  std::shared_ptr<TrackNode> getrack(uint16_t id) const;
  /// The track at the index; an index at or above the count is clamped to the last track with a
  /// warning line. Null (after the warning) when the tree has no track.
  std::shared_ptr<TrackNode> getTrack(uint16_t index) const;
  std::shared_ptr<TrackNode> getTempoTrack() const;
  uint16_t getTrackCount() const;
  /// A copy of the track list (without the tempo track) holding the same objects.
  std::vector<std::shared_ptr<TrackNode>> children() const;
  /// As getTrack(index).
  std::shared_ptr<TrackNode> child(uint16_t index) const;
  /// Empties the tempo track's events and every track's events and patterns; keeps the tracks.
  void clear();
  /// Prints the whole tree.
  void diagnostics() const;

 private:
  void buildTracks(uint16_t trackCount);
};
