/*
 * Keeps a pattern's list of event nodes. addEvent() numbers each event from SequenceNode::counter
 * and links it back to this pattern; lookups and removals go by uid, shared pointer or position;
 * note and controller queries filter the class-specific results over a time range. Lookups that
 * find nothing return a new, empty EventNode, never null, and null entries in the list are skipped
 * throughout.
 */
#include "MIDISequences/events/PatternNode.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "MIDISequences/events/SequenceNode.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"

// Falls back to the mangled name when demangling fails; freeing a null result is harmless. The
// text reads "<type: address>".
std::string describeNode(const void* address, const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  const std::string name = (status == 0 && demangled) ? demangled : type.name();
  std::free(demangled);
  char pointer[32];
  std::snprintf(pointer, sizeof pointer, "%p", address);
  return "<" + name + ": " + pointer + ">";
}

// Linear scan; the first event with this uid wins.
std::shared_ptr<EventNode> PatternNode::getEvent(int uid) const {
  for (const auto& event : events) {
    if (event && event->uid == uid) return event;
  }
  // The fresh node is not in the list, so callers cannot test the result for null.
  return std::make_shared<EventNode>();
}

int PatternNode::addEvent(const std::shared_ptr<EventNode>& event) {
  if (!event) return -1;
  // Any previous uid is overwritten; adding the same event twice stores it twice under a new uid.
  event->uid = SequenceNode::counter;
  SequenceNode::counter += 1;
  // weak_from_this() is empty when this pattern is not owned by a std::shared_ptr.
  event->pattern = weak_from_this();
  events.push_back(event);
  return event->uid;
}

bool PatternNode::removeEvent(int uid) {
  // Only the first entry with the uid is removed.
  auto it = std::find_if(events.begin(), events.end(),
                         [uid](const auto& event) { return event && event->uid == uid; });
  if (it == events.end()) return false;
  events.erase(it);
  return true;
}

bool PatternNode::removeEvent(const std::shared_ptr<EventNode>& event) {
  auto it = std::find(events.begin(), events.end(), event);
  // A null argument is refused even when the list holds null entries.
  if (!event || it == events.end()) return false;
  events.erase(it);
  return true;
}

void PatternNode::removeEventAtIndex(int index) {
  // Out-of-range indices are ignored without notice.
  if (index < 0 || index >= getEventCount()) return;
  events.erase(events.begin() + index);
}

int PatternNode::getEventCount() const { return static_cast<int>(events.size()); }

bool PatternNode::isEmpty() const { return events.empty(); }

std::vector<std::shared_ptr<MidiNoteEvent>> PatternNode::getNotes(double begin, double end) const {
  return getElementsOfClass<MidiNoteEvent>(begin, end);
}

std::vector<std::shared_ptr<MidiNoteEvent>> PatternNode::getNotes(int high, int low,
                                                                  double begin, double end) const {
  std::vector<std::shared_ptr<MidiNoteEvent>> result;
  for (auto& note : getElementsOfClass<MidiNoteEvent>(begin, end)) {
    // Bounds are inclusive and `high` comes first; high below low gives an empty result.
    if (note->number >= low && note->number <= high) result.push_back(std::move(note));
  }
  return result;
}

std::vector<std::shared_ptr<MidiControllerEvent>> PatternNode::getControllers(uint8_t number,
                                                                              double begin,
                                                                              double end) const {
  std::vector<std::shared_ptr<MidiControllerEvent>> result;
  for (auto& controller : getElementsOfClass<MidiControllerEvent>(begin, end)) {
    // Only controllers with exactly this number are kept.
    if (controller->number == number) result.push_back(std::move(controller));
  }
  return result;
}

// Returns a copy of the list; the nodes themselves are shared.
std::vector<std::shared_ptr<EventNode>> PatternNode::eventChildren() const { return events; }

std::shared_ptr<EventNode> PatternNode::eventChildWithUID(int uid) const { return getEvent(uid); }

std::shared_ptr<EventNode> PatternNode::eventChildAtIndex(int index) const {
  // A null entry gives a fresh node, as an out-of-range index does.
  if (index < 0 || index >= getEventCount() || !events[static_cast<std::size_t>(index)]) {
    return std::make_shared<EventNode>();
  }
  return events[static_cast<std::size_t>(index)];
}

// Swapping with an empty vector also releases the capacity, unlike clear().
void PatternNode::clearEvents() { std::vector<std::shared_ptr<EventNode>>().swap(events); }

void PatternNode::dumpout() const {
  platform::printNow("\tsequence: " + describeReference(sequence) + ".");
  platform::printNow("\ttrack: " + describeReference(track) + ".");
  platform::printNow("\tid: " + std::to_string(id) + ".");
  platform::printNow("\tchannel: " + std::to_string(channel) + ".");
  platform::printNow("\toffset: " + platform::formatDouble(offset) + ".");
  platform::printNow("\tbars: " + std::to_string(bars) + ".");
  platform::printNow("\tbeats: " + std::to_string(beats) + ".");
  platform::printNow("\tloop: " + platform::formatBool(loop) + ".");
  platform::printNow("\tmute: " + platform::formatBool(mute) + ".");
  platform::printNow("\tsolo: " + platform::formatBool(solo) + ".");
  platform::printNow("\n\tDie Anzahl der Events ist " + std::to_string(events.size()) + ".");
  platform::printNow("\tEvents:");
  dumpEvents();
}

void PatternNode::dumpEvents() const {
  for (const auto& event : events) {
    // Null entries are skipped rather than printed.
    if (!event) continue;
    platform::printNow("\n\t\tEvent " + describeNode(*event) + ":");
    event->dumpout();
  }
}
