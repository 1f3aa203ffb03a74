#pragma once
// A pattern of the node tree: an ordered list of events with the attributes of a pattern.
// TrackNode derives from it. Held by std::shared_ptr; back references are weak.
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "MIDISequences/events/EventNodes.hpp"
#include "platform/music/MusicSequence.hpp"

class SequenceNode;
class TrackNode;

class PatternNode : public std::enable_shared_from_this<PatternNode> {
 public:
  PatternNode() = default;
  virtual ~PatternNode() = default;
  PatternNode(const PatternNode&) = delete;
  PatternNode& operator=(const PatternNode&) = delete;

  uint16_t id = 0;                      ///< never assigned by the tree
  std::weak_ptr<SequenceNode> sequence;  ///< non-owning
  std::weak_ptr<TrackNode> track;        ///< non-owning
  uint8_t channel = 0;
  std::vector<std::shared_ptr<EventNode>> events;  ///< in the order of adding
  double offset = 0.0;                  ///< start in beats; stored only
  uint8_t bars = 1;
  uint8_t beats = 4;
  bool loop = false;
  bool mute = false;
  bool solo = false;
  std::string text = "Pattern Beschreibung";
  std::string copyright = "Copyright (c) 2026 MIDI Ideas";
  std::string name = "Pattern Name";
  std::string deviceName = "Geraete Name";
  std::string instrumentName = "Instrument Name";
  std::string programName = "Programm Name";
  std::string lyrics = "Songtext";
  std::string marker = "Marker";
  std::string cue = "Abspielmarke";
  /// The platform track this pattern was last rendered into (null: none). Set and cleared by
  /// the pattern's users; the node neither reads nor releases it.
  platform::MusicTrack link;

  /// The first event with this uid, or a new empty EventNode (uid -1) that is in no list.
  std::shared_ptr<EventNode> getEvent(int uid) const;
  /// Numbers the event from SequenceNode::counter, makes this pattern its `pattern`, appends it
  /// and returns its uid. Checks nothing: an event added twice is listed twice.
  virtual int addEvent(const std::shared_ptr<EventNode>& event);
  /// Removes the first event with this uid; false when there is none.
  bool removeEvent(int uid);
  /// Removes the first entry that is this very object; false when there is none.
  bool removeEvent(const std::shared_ptr<EventNode>& event);
  /// Removes the entry at the index; does nothing outside the list.
  void removeEventAtIndex(int index);
  int getEventCount() const;
  bool isEmpty() const;

  /// Every event that is a T (or derived from it), in list order. `begin` and `end` restrict
  /// nothing.
  template <class T>
  std::vector<std::shared_ptr<T>> getElementsOfClass(double begin = 0.0,
                                                     double end = 999999.0) const;
  std::vector<std::shared_ptr<MidiNoteEvent>> getNotes(double begin = 0.0,
                                                       double end = 999999.0) const;
  /// Notes with low <= number <= high (the upper bound comes first). The keys are taken as int
  /// so that getNotes(72, 60) picks this overload rather than the beat range above.
  std::vector<std::shared_ptr<MidiNoteEvent>> getNotes(int high, int low,
                                                       double begin = 0.0,
                                                       double end = 999999.0) const;
  /// Controller events with this controller number.
  std::vector<std::shared_ptr<MidiControllerEvent>> getControllers(uint8_t number,
                                                                   double begin = 0.0,
                                                                   double end = 999999.0) const;

  /// A copy of the event list holding the same objects.
  std::vector<std::shared_ptr<EventNode>> eventChildren() const;
  /// As getEvent(uid).
  std::shared_ptr<EventNode> eventChildWithUID(int uid) const;
  /// The entry at the index; a new empty EventNode outside the list.
  std::shared_ptr<EventNode> eventChildAtIndex(int index) const;
  void clearEvents();
  /// Prints the pattern's lines at once; each event's own lines follow through safeprint.
  virtual void dumpout() const;

 protected:
  /// Prints the "Event" header and dump of every event of `events`.
  void dumpEvents() const;
};

template <class T>
std::vector<std::shared_ptr<T>> PatternNode::getElementsOfClass(double /*begin*/,
                                                                double /*end*/) const {
  std::vector<std::shared_ptr<T>> result;
  for (const auto& event : events) {
    if (auto typed = std::dynamic_pointer_cast<T>(event)) result.push_back(std::move(typed));
  }
  return result;
}

/// "<ClassName: 0x...>": the identification of a node in dump lines.
std::string describeNode(const void* address, const std::type_info& type);
/// describeNode() of a node: its address and its dynamic class.
template <class Node>
std::string describeNode(const Node& node) {
  return describeNode(&node, typeid(node));
}
/// "Optional(<ClassName: 0x...>)", or "nil" when the reference reads absent.
template <class T>
std::string describeReference(const std::weak_ptr<T>& reference) {
  if (auto target = reference.lock()) {
    return "Optional(" + describeNode(*target) + ")";
  }
  return "nil";
}
