/*
 * Turns an event node into one line of text by trying dynamic_cast against known event types in a
 * fixed order and returning at the first match, so tests can compare what a reader produced as
 * plain strings. Notes, tempo, bends, meta and user events get their own layouts; the rest share a
 * generic layout of type name, optional track and values. Every layout ends with the node's
 * position.
 */
#pragma once
// A comparable text of an event node, shared by the reading tests.
#include <string>
#include <typeinfo>

#include "MIDISequences/events/EventNodes.hpp"
#include "platform/core/Format.hpp"

namespace sequencetest {

/// The node's kind, its values and, for channel-voice nodes, `place`: the number of the tree
/// track or channel pattern that holds it.
inline std::string describe(const EventNode& node, int place) {
  const std::string at = " @" + platform::formatDouble(node.position);
  if (const auto* n = dynamic_cast<const MidiNoteEvent*>(&node)) {
    return "note t" + std::to_string(place) + " " + std::to_string(n->number) + " " +
           std::to_string(n->velocity) + " " + platform::formatFloat(n->duration) + at;
  }
  if (const auto* t = dynamic_cast<const TempoEvent*>(&node)) return "tempo " + platform::formatDouble(t->value) + at;
  if (const auto* b = dynamic_cast<const MidiPitchBendEvent*>(&node)) {
    return "bend t" + std::to_string(place) + " " + std::to_string(b->bend->msb) + " " +
           std::to_string(b->bend->lsb) + at;
  }
  if (const auto* m = dynamic_cast<const MetaEvent*>(&node)) {
    return "meta " + std::to_string(m->type) + " " + platform::formatBytes(m->data) + at;
  }
  if (const auto* u = dynamic_cast<const UserEvent*>(&node)) {
    // typeid names are implementation-defined, so expected texts built from them hold only for the
    // compiler that produced them.
    return std::string(typeid(node).name()) + " " + platform::formatBytes(u->data) + at;
  }
  // Stays empty for any type not listed below, which then prints as the type name, a space and the
  // position.
  std::string values;
  if (const auto* c = dynamic_cast<const MidiControllerEvent*>(&node)) {
    values = std::to_string(c->number) + " " + std::to_string(c->value);
  } else if (const auto* p = dynamic_cast<const MidiPolyPressureEvent*>(&node)) {
    values = std::to_string(p->number) + " " + std::to_string(p->value);
  } else if (const auto* pc = dynamic_cast<const MidiProgramChangeEvent*>(&node)) {
    values = std::to_string(pc->value);
  } else if (const auto* cp = dynamic_cast<const MidiChannelPressureEvent*>(&node)) {
    values = std::to_string(cp->value);
  } else if (const auto* tc = dynamic_cast<const SystemTimeCodeEvent*>(&node)) {
    values = std::to_string(tc->value);
  } else if (const auto* spp = dynamic_cast<const SystemSongPositionPointerEvent*>(&node)) {
    values = std::to_string(spp->msb) + " " + std::to_string(spp->lsb);
  } else if (const auto* ss = dynamic_cast<const SystemSongSelectEvent*>(&node)) {
    values = std::to_string(ss->value);
  }
  // Covers status bytes 0xA0 through 0xEF, so a controller at 0xB0 gets its track while song
  // select at 0xF3 does not; notes and bends have already returned above.
  const bool voice = node.statusMask >= 0xA0 && node.statusMask < 0xF0;
  return std::string(typeid(node).name()) + (voice ? " t" + std::to_string(place) : std::string()) + " " + values +
         at;
}

}  // namespace sequencetest
