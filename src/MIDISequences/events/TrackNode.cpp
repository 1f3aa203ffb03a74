/*
 * Implements the track's own event numbering and its list of patterns. Events and patterns are
 * tied to the track through weak_from_this(), so the track must already be owned by a shared_ptr;
 * otherwise their `track` reference stays empty. Lookups that miss return fresh unlisted nodes
 * instead of null. dumpout() prints the track, its events, then each pattern.
 */
#include "MIDISequences/events/TrackNode.hpp"

#include <algorithm>

#include "MIDISequences/events/SequenceNode.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"

TrackNode::TrackNode() {
  text = "Spur Beschreibung";
  name = "Spur Name";
}

int TrackNode::addEvent(const std::shared_ptr<EventNode>& event) {
  // A null event returns -1 and uses no number of the shared counter.
  if (!event) return -1;
  event->uid = SequenceNode::counter;
  SequenceNode::counter += 1;
  // Only `track` is set here; the event's `pattern` reference is left as it was.
  event->track = std::static_pointer_cast<TrackNode>(weak_from_this().lock());
  events.push_back(event);
  return event->uid;
}

void TrackNode::clear() {
  clearEvents();
  clearPatterns();
}

std::shared_ptr<PatternNode> TrackNode::getPattern(uint16_t id) const {
  for (const auto& pattern : patterns) {
    if (pattern && pattern->id == id) return pattern;
  }
  return std::make_shared<PatternNode>();
}

uint16_t TrackNode::addPattern(const std::shared_ptr<PatternNode>& pattern) {
  // The counter moves before the null check, so even a rejected pattern uses a number. That number
  // is not stored in the pattern; the id returned is whatever the caller set.
  SequenceNode::counter += 1;
  if (!pattern) return 0;
  const auto self = std::static_pointer_cast<TrackNode>(weak_from_this().lock());
  pattern->sequence = sequence;
  pattern->track = self;
  patterns.push_back(pattern);
  // Only events held now get this track; events added to the pattern later do not get it here.
  for (const auto& event : pattern->events) {
    if (event) event->track = self;
  }
  return pattern->id;
}

bool TrackNode::removePattern(uint16_t id) {
  auto it = std::find_if(patterns.begin(), patterns.end(),
                         [id](const auto& pattern) { return pattern && pattern->id == id; });
  if (it == patterns.end()) return false;
  patterns.erase(it);
  return true;
}

bool TrackNode::removePattern(const std::shared_ptr<PatternNode>& event) {
  auto it = std::find(patterns.begin(), patterns.end(), event);
  // A null argument gives false even when the list holds a null entry.
  if (!event || it == patterns.end()) return false;
  patterns.erase(it);
  return true;
}

void TrackNode::removePatternAtIndex(int index) {
  if (index < 0 || index >= getPatternCount()) return;
  patterns.erase(patterns.begin() + index);
}

int TrackNode::getPatternCount() const { return static_cast<int>(patterns.size()); }

std::vector<std::shared_ptr<PatternNode>> TrackNode::patternChildren() const { return patterns; }

std::shared_ptr<PatternNode> TrackNode::patternChildWithUID(uint16_t id) const {
  return getPattern(id);
}

std::shared_ptr<PatternNode> TrackNode::patternChildAtIndex(int index) const {
  // A null entry is treated like an index outside the list.
  if (index < 0 || index >= getPatternCount() || !patterns[static_cast<std::size_t>(index)]) {
    return std::make_shared<PatternNode>();
  }
  return patterns[static_cast<std::size_t>(index)];
}

// Swapping with an empty vector also gives back the list's memory, which clear() alone would keep.
void TrackNode::clearPatterns() { std::vector<std::shared_ptr<PatternNode>>().swap(patterns); }

void TrackNode::dumpout() const {
  platform::printNow("\tsequence: " + describeReference(sequence) + ".");
  platform::printNow("\tisTempoTrack: " + platform::formatBool(isTempoTrack) + ".");
  platform::printNow("\tchannel: " + std::to_string(channel) + ".");
  platform::printNow("\n\tDie Anzahl der Events ist " + std::to_string(events.size()) + ".");
  platform::printNow("\tEvents:");
  dumpEvents();
  platform::printNow("\n\tDie Anzahl der Patterns ist " + std::to_string(patterns.size()) + ".");
  platform::printNow("\tPatterns:");
  for (const auto& pattern : patterns) {
    if (!pattern) continue;
    platform::printNow("\n\t\tPattern " + describeNode(*pattern) + ":");
    pattern->dumpout();
  }
}
