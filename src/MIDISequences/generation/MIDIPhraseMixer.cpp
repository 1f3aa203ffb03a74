/*
 * Merges the phrase tracks into one event list and hands it on, either as a new 16-track sequence
 * or as sample-timed MIDI render events. A fixed table ties each track to a mix switch and to the
 * event list it contributes. mixChannels() runs again on every output call, so each result
 * reflects the tracks' current lists. The merged list holds the tracks' own records.
 */
#include "MIDISequences/generation/MIDIPhraseMixer.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "Common/MIDIConstants.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Numeric.hpp"

namespace {

/// Which list of a track a mix row takes.
enum class MixList { generated, loaded };

// switchEntry indexes activeState, track is a pointer to a mixer member, and a null track stands
// for chordTrack.
struct MixRow {
  int switchEntry;
  std::shared_ptr<MIDIPhrase> MIDIPhraseMixer::*track;
  MixList list;
};

/// Gathering order of the mix: it decides the order of events at equal positions.
const MixRow kMixTable[] = {
    {0, nullptr, MixList::generated},  // chord track, handled through chordTrack
    {1, &MIDIPhraseMixer::phraseTrack0, MixList::generated},
    {2, &MIDIPhraseMixer::leadTrack0, MixList::generated},
    {8, &MIDIPhraseMixer::bassTrack0, MixList::generated},
    {9, &MIDIPhraseMixer::drumTrack0, MixList::loaded},
    {10, &MIDIPhraseMixer::polyRhythm0, MixList::loaded},
    {14, &MIDIPhraseMixer::polyMeter0, MixList::generated},
};

/// A sample time at 24000 samples per beat, truncated toward zero; none when out of range.
std::optional<int64_t> toSamples(double beats) {
  // Truncates toward zero: 1.5 beats gives 36000 samples.
  return platform::checkedInteger<int64_t>(beats * MIDIPhraseMixer::SAMPLES_PER_BEAT);
}

}  // namespace

// Every switch starts on, then entry 10 (the poly-rhythm track) is turned off. So a fresh mixer
// mixes the chord track's generated events together with those of the other five tracks.
MIDIPhraseMixer::MIDIPhraseMixer()
    : chordTrack(std::make_shared<MIDIChordPhrase>()),
      phraseTrack0(std::make_shared<MIDIPhrase>()),
      leadTrack0(std::make_shared<MIDIPhrase>()),
      bassTrack0(std::make_shared<MIDIPhrase>()),
      drumTrack0(std::make_shared<MIDIPhrase>()),
      polyMeter0(std::make_shared<MIDIPhrase>()),
      polyRhythm0(std::make_shared<MIDIPhrase>()) {
  activeState.fill(true);
  chordTrack->setChannel(0);
  chordTrack->isMasterTrack = true;
  activeState[10] = false;
}

void MIDIPhraseMixer::loadTrack(int64_t /*track*/, const platform::Url& /*url*/) {}

// Each call builds a fresh sequence, so the pointer a previous call returned no longer matches
// `sequence`.
std::shared_ptr<MIDISequence16> MIDIPhraseMixer::getSequence() {
  makeSequence();
  return sequence;
}

void MIDIPhraseMixer::save(const platform::Url& url) {
  makeSequence();
  sequence->saveToFile(url);
}

void MIDIPhraseMixer::save(const std::shared_ptr<MIDISequence16>& target, const platform::Url& url) {
  if (target) target->saveToFile(url);
}

void MIDIPhraseMixer::mixChannels() {
  mixedEvents.clear();
  for (const MixRow& row : kMixTable) {
    // Every switchEntry in the table lies below 16, within activeState.
    if (!activeState[static_cast<std::size_t>(row.switchEntry)]) continue;
    const MIDIPhrase* track = row.track ? (this->*row.track).get() : chordTrack.get();
    if (!track) continue;
    // Drums and poly-rhythm contribute their loaded events, since their steps are made directly as
    // loadedEvents. The other tracks contribute generatedEvents.
    const PhraseEventList& events = row.list == MixList::generated ? track->generatedEvents : track->loadedEvents;
    mixedEvents.insert(mixedEvents.end(), events.begin(), events.end());
  }
  // The sort is stable, so at equal positions the table order decides which event comes first.
  if (!mixedEvents.empty()) sortByPosition(mixedEvents);
}

void MIDIPhraseMixer::makeSequence() {
  // The sequence is replaced before mixing, so even an empty mix leaves a new, empty sequence and
  // getSequence() never returns null.
  sequence = MIDISequence16::make();
  mixChannels();
  if (mixedEvents.empty()) {
    platform::printNow("Arranger::makeSequence() : There are no events for mixing.");
    return;
  }
  writeEvents(mixedEvents, *sequence);
}

void MIDIPhraseMixer::writeEvents(const PhraseEventList& events, MIDISequence16& target, double offset) {
  for (const auto& event : events) {
    const PhraseEvent& e = *event;
    // Note ends are skipped because each note start carries its own duration.
    switch (e.type) {
      case PhraseEvent::TYPE_NOTE:
        target.createNoteEvent(e.position + offset, e.channel, e.number, e.value, e.value2,
                               static_cast<float>(e.duration));
        break;
      case PhraseEvent::TYPE_CONTROLLER:
        target.createControllerEvent(e.position + offset, e.channel, e.number, e.value);
        break;
      case PhraseEvent::TYPE_PROGRAM_CHANGE:
        target.createProgramChangeEvent(e.position + offset, e.channel, e.number);
        break;
      case PhraseEvent::TYPE_PITCH_WHEEL:
        target.createPitchWheelEvent(e.position + offset, e.channel, e.number, e.value);
        break;
      case PhraseEvent::TYPE_CHANNEL_AFTERTOUCH:
        target.createAfterTouchEvent(e.position + offset, e.channel, e.number);
        break;
      default:  // note ends and unknown kinds write nothing
        break;
    }
  }
}

std::vector<platform::AUMIDIEvent> MIDIPhraseMixer::phraseEventsToAUMIDIEvents() {
  mixChannels();
  std::vector<platform::AUMIDIEvent> result;
  result.reserve(mixedEvents.size());
  for (const auto& event : mixedEvents) {
    const PhraseEvent& e = *event;
    // Events outside the phrase model's domain (no MIDI channel, a time that has no sample
    // time) make no record.
    if (e.channel > 15) continue;
    const std::optional<int64_t> t = toSamples(e.position);
    if (!t) continue;
    int status = 0;
    int64_t time = *t;
    uint8_t data2 = e.value;
    switch (e.type) {
      case PhraseEvent::TYPE_NOTE:
        status = STATUS_NOTEON;
        break;
      // The note-off time is the position plus the duration. Example: position 1, duration 0.5
      // gives 24000 + 12000 = 36000. The overflow tests skip the event if the addition would leave
      // the int64 range.
      case PhraseEvent::TYPE_NOTE_END: {
        status = STATUS_NOTEON;
        data2 = 0;
        const std::optional<int64_t> length = toSamples(e.duration);
        if (!length || (*length > 0 && time > std::numeric_limits<int64_t>::max() - *length) ||
            (*length < 0 && time < std::numeric_limits<int64_t>::min() - *length)) {
          continue;
        }
        time += *length;
        break;
      }
      case PhraseEvent::TYPE_CONTROLLER:
        status = STATUS_CONTROLLER;
        break;
      case PhraseEvent::TYPE_PROGRAM_CHANGE:
        status = STATUS_PROGRAM;
        break;
      case PhraseEvent::TYPE_PITCH_WHEEL:
        status = STATUS_PITCHBEND;
        break;
      case PhraseEvent::TYPE_CHANNEL_AFTERTOUCH:
        status = STATUS_CPRESSURE;
        break;
      default:
        continue;
    }
    platform::AUMIDIEvent record{};
    record.next = nullptr;
    record.eventSampleTime = time;
    record.eventType = platform::AURenderEventMIDI;
    record.reserved = 0;
    record.length = 3;
    record.cable = 0;
    // The channel, known to be 0-15 here, fills the low bits of the status byte.
    record.data[0] = static_cast<uint8_t>(status + e.channel);
    record.data[1] = e.number;
    record.data[2] = data2;
    result.push_back(record);
  }
  // Stable, so events at equal sample times keep their mix order. Shifted note-offs move among
  // later events.
  std::stable_sort(result.begin(), result.end(), [](const platform::AUMIDIEvent& a, const platform::AUMIDIEvent& b) {
    return a.eventSampleTime < b.eventSampleTime;
  });
  return result;
}
