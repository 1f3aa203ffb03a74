#pragma once
// A track of the node tree: a pattern node that also holds patterns and knows whether it is the
// tempo track.
#include <cstdint>
#include <memory>
#include <vector>

#include "MIDISequences/events/PatternNode.hpp"

class TrackNode : public PatternNode {
 public:
  TrackNode();

  bool isTempoTrack = false;
  std::vector<std::shared_ptr<PatternNode>> patterns;  ///< in the order of adding

  /// Numbers the event like PatternNode::addEvent but makes this track its `track`.
  int addEvent(const std::shared_ptr<EventNode>& event) override;
  /// clearEvents() then clearPatterns().
  void clear();
  /// The first pattern with this id, or a new empty PatternNode that is in no list.
  std::shared_ptr<PatternNode> getPattern(uint16_t id) const;
  /// Uses one number of the event counter, attaches the pattern (sequence, track, and the track
  /// of the events it holds now), appends it and returns its id.
  uint16_t addPattern(const std::shared_ptr<PatternNode>& pattern);
  bool removePattern(uint16_t id);
  /// Removes the first entry that is this very pattern; false when there is none.
  bool removePattern(const std::shared_ptr<PatternNode>& event);
  /// Removes the pattern at the index; does nothing outside the list.
  void removePatternAtIndex(int index);
  int getPatternCount() const;
  /// A copy of the pattern list holding the same objects.
  std::vector<std::shared_ptr<PatternNode>> patternChildren() const;
  std::shared_ptr<PatternNode> patternChildWithUID(uint16_t id) const;
  /// The pattern at the index; a new empty PatternNode outside the list.
  std::shared_ptr<PatternNode> patternChildAtIndex(int index) const;
  void clearPatterns();
  void dumpout() const override;
};
