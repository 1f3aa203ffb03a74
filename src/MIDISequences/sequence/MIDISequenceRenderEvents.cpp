// MIDISequence: the sequence as sample-timed render events, at a fixed 120 beats per minute
// (one beat = sample rate / 2 samples): the program's own records with beats, duration and the
// whole payload of meta and system-exclusive events, and the platform's plain three-byte events.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "Common/Logging.hpp"
#include "Common/MIDIConstants.hpp"
#include "MIDISequences/events/EventNodes.hpp"
#include "MIDISequences/events/SequenceNode.hpp"
#include "MIDISequences/events/TrackNode.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "MIDISequences/sequence/EventRecordReading.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/Numeric.hpp"
#include "platform/music/MusicSequence.hpp"

using platform::AUMIDIEvent;
using platform::MusicTrack;

namespace {

using Record = std::shared_ptr<AUMIDIEventEx>;

constexpr int64_t kTempoRecordBaseID = 1000000;
constexpr int64_t kDefaultMicrosecondsPerBeat = 500000;  // 120 beats per minute
constexpr int64_t kSlowestMicrosecondsPerBeat = 0xFFFFFF;
constexpr uint8_t kHighestChannel = 15;
/// How the records' class reads in the line about a record without a status byte.
constexpr const char* kRecordTypeName = "MIDI_Ideas.AUMIDIEventEx";

/// The sample time of `beats` at `samplesPerBeat`, truncated toward zero; a product that is
/// not finite or does not fit 64 bits is held at 0 (NaN) or the nearest bound.
int64_t toSampleTime(double beats, double samplesPerBeat) {
  return platform::saturatingInteger<int64_t>(beats * samplesPerBeat);
}

/// A note's length in samples: the product formed in single precision, truncated.
int64_t noteLengthInSamples(float duration, double samplesPerBeat) {
  const float product = duration * static_cast<float>(samplesPerBeat);
  return platform::saturatingInteger<int64_t>(static_cast<double>(product));
}

int64_t addSamples(int64_t time, int64_t length) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(time, length, &sum)) return sum;
  return length > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

/// The nine bytes of a tempo record: the meta marker, the set-tempo type, the whole beats per
/// minute (120 outside 1...254), then the file form FF 51 03 with the microseconds per beat.
std::vector<uint8_t> tempoRecordBytes(double bpm) {
  const uint8_t wholeBpm = (bpm > 0 && bpm < 255) ? static_cast<uint8_t>(bpm) : 120;
  int64_t microseconds = kDefaultMicrosecondsPerBeat;
  if (std::isfinite(bpm) && bpm > 0) {
    if (auto value = platform::checkedInteger<int64_t>(60000000.0 / bpm)) microseconds = *value;
    microseconds = std::clamp<int64_t>(microseconds, 1, kSlowestMicrosecondsPerBeat);
  }
  return {STATUS_META,
          META_SETTEMPO,
          wholeBpm,
          0xFF,
          META_SETTEMPO,
          0x03,
          static_cast<uint8_t>(microseconds >> 16),
          static_cast<uint8_t>(microseconds >> 8),
          static_cast<uint8_t>(microseconds)};
}

/// Writes the time and cable into the record's header in place.
void place(const Record& record, int64_t sampleTime, uint8_t cable) {
  AUMIDIEvent* header = record->pEvent();
  header->eventSampleTime = sampleTime;
  header->cable = cable;
}

Record midiRecord(AUMIDIEventEx::Batch& batch, std::initializer_list<uint8_t> bytes) {
  return batch.fromBytes(platform::AURenderEventMIDI, std::span<const uint8_t>(bytes.begin(), bytes.size()), 0);
}

/// A channel above 15 cannot be written into a status byte: the node is left out.
bool hasValidChannel(const EventNode& node) {
  if (node.channel <= kHighestChannel) return true;
  safeprint("error: channel " + std::to_string(node.channel) + " of event is out of range.");
  return false;
}

/// Sorts the records by sample time, stably. The keys are sorted beside their places, which
/// reads each record once instead of at every comparison; then the records move to their
/// places, cycle by cycle.
void sortBySampleTime(std::vector<Record>& records) {
  struct Key {
    int64_t time;
    uint32_t place;  // where the record stands before the sort
    bool operator<(const Key& other) const {
      return time < other.time || (time == other.time && place < other.place);
    }
  };
  if (records.size() > std::numeric_limits<uint32_t>::max()) {  // more than the places can number
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
      return a->pEvent()->eventSampleTime < b->pEvent()->eventSampleTime;
    });
    return;
  }
  std::vector<Key> keys(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) keys[i] = {records[i]->pEvent()->eventSampleTime, uint32_t(i)};
  if (std::is_sorted(keys.begin(), keys.end())) return;
  std::sort(keys.begin(), keys.end());
  // Position i takes the record from keys[i].place; a visited position is marked by a place
  // pointing at itself.
  for (std::size_t start = 0; start < keys.size(); ++start) {
    if (keys[start].place == start) continue;
    Record held = std::move(records[start]);
    std::size_t at = start;
    while (keys[at].place != start) {
      const std::size_t from = keys[at].place;
      records[at] = std::move(records[from]);
      keys[at].place = uint32_t(at);
      at = from;
    }
    records[at] = std::move(held);
    keys[at].place = uint32_t(at);
  }
}

AUMIDIEvent platformEvent(int64_t time, uint8_t type, uint8_t b0, uint8_t b1, uint8_t b2) {
  AUMIDIEvent event{};
  event.eventSampleTime = time;
  event.eventType = type;
  event.length = 3;
  event.data[0] = b0;
  event.data[1] = b1;
  event.data[2] = b2;
  return event;
}

}  // namespace

std::vector<std::shared_ptr<AUMIDIEventEx>> MIDISequence::getTempoEvents(MusicTrack track, double samplerate) {
  std::vector<Record> records;
  if (!getMusicSequence()) {
    safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert.");
    return records;
  }
  currentTempo = 120;
  const double samplesPerBeat = samplerate / 2;

  int64_t k = 0;
  walkTempoEvents(track, [&](const EventInfo& info, platform::MusicEventIterator) {
    platform::ExtendedTempoEvent tempo{};
    if (!readRecord(info, &tempo)) return WalkStep::next;
    const double bpm = tempo.bpm;
    safeprint("MIDISequence::Info: Extended Tempo Event: " + platform::formatDouble(bpm) +
              ", Position = " + platform::formatDouble(info.time));
    const std::vector<uint8_t> bytes = tempoRecordBytes(bpm);
    Record record =
        AUMIDIEventEx::fromBytes(platform::AURenderEventMIDISysEx, bytes, static_cast<uint32_t>(bytes.size()), 0);
    record->id = kTempoRecordBaseID + k;
    ++k;
    place(record, toSampleTime(info.time, samplesPerBeat), 0);
    record->duration = bpm;
    records.push_back(std::move(record));
    return WalkStep::next;
  });
  return records;
}

std::vector<std::shared_ptr<AUMIDIEventEx>> MIDISequence::nodesToAUMIDIEvent(double samplerate, uint8_t cable) {
  std::vector<Record> records;
  if (!sequenceNode) return records;
  const double samplesPerBeat = samplerate / 2;
  // The records share blocks of memory: a list of a million notes is made at once.
  AUMIDIEventEx::Batch batch;

  // A node tree without a platform sequence has no tempo track to report.
  if (getMusicSequence()) {
    if (MusicTrack tempoTrack = getTempoTrack()) {
      for (auto& record : getTempoEvents(tempoTrack, samplerate)) records.push_back(std::move(record));
    }
  }

  // Room for two records per node (a note gives two); what a list of other events leaves
  // unused is given back at the end.
  std::size_t nodes = 0;
  for (const auto& trackNode : sequenceNode->tracks) nodes += trackNode ? trackNode->events.size() : 0;
  records.reserve(records.size() + 2 * nodes);

  for (const auto& trackNode : sequenceNode->tracks) {
    if (!trackNode) continue;
    for (const auto& node : trackNode->events) {
      if (!node) continue;
      const int64_t time = toSampleTime(node->position, samplesPerBeat);
      const uint8_t ch = node->channel;
      Record record;

      if (auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node)) {
        if (!hasValidChannel(*note)) continue;
        Record on = midiRecord(batch, {static_cast<uint8_t>(STATUS_NOTEON + ch), note->number, note->velocity});
        place(on, time, cable);
        on->beats = note->position;
        on->duration = static_cast<double>(note->duration);
        records.push_back(std::move(on));
        Record off = midiRecord(batch, {static_cast<uint8_t>(STATUS_NOTEOFF + ch), note->number, 0});
        place(off, addSamples(time, noteLengthInSamples(note->duration, samplesPerBeat)), cable);
        off->beats = note->position + static_cast<double>(note->duration);
        records.push_back(std::move(off));
        continue;
      } else if (auto program = std::dynamic_pointer_cast<MidiProgramChangeEvent>(node)) {
        if (!hasValidChannel(*program)) continue;
        record = midiRecord(batch, {static_cast<uint8_t>(STATUS_PROGRAM + ch), program->value});
      } else if (auto controller = std::dynamic_pointer_cast<MidiControllerEvent>(node)) {
        if (!hasValidChannel(*controller)) continue;
        record =
            midiRecord(batch, {static_cast<uint8_t>(STATUS_CONTROLLER + ch), controller->number, controller->value});
      } else if (auto bend = std::dynamic_pointer_cast<MidiPitchBendEvent>(node)) {
        if (!hasValidChannel(*bend)) continue;
        const PitchBend value = bend->bend ? *bend->bend : PitchBend{};
        record = midiRecord(batch, {static_cast<uint8_t>(STATUS_PITCHBEND + ch), value.msb, value.lsb});
      } else if (auto pressure = std::dynamic_pointer_cast<MidiChannelPressureEvent>(node)) {
        if (!hasValidChannel(*pressure)) continue;
        record = midiRecord(batch, {static_cast<uint8_t>(STATUS_CPRESSURE + ch), pressure->value});
      } else if (auto poly = std::dynamic_pointer_cast<MidiPolyPressureEvent>(node)) {
        if (!hasValidChannel(*poly)) continue;
        record = midiRecord(batch, {static_cast<uint8_t>(STATUS_PPRESSURE + ch), poly->number, poly->value});
      } else if (auto meta = std::dynamic_pointer_cast<MetaEvent>(node)) {
        if (meta->data.empty()) {
          safeprint("error: data count of meta is zero.");
          continue;
        }
        if (meta->length < 1) {
          safeprint("error: meta length is smaller than 1.");
          continue;
        }
        std::vector<uint8_t> bytes = {STATUS_META, meta->type, 0x00};
        bytes.insert(bytes.end(), meta->data.begin(), meta->data.end());
        record = batch.sysEx(bytes);
        record->meta = meta->type;
      } else if (auto user = std::dynamic_pointer_cast<UserEvent>(node)) {
        user->dumpout();
        const bool sysex = std::dynamic_pointer_cast<SystemExclusiveEvent>(node) != nullptr;
        safeprint(std::string(sysex ? " S Y S E X : length = " : " U S E R E V E N T : length = ") +
                  std::to_string(user->length) + " : ()");
        if (user->data.empty() || user->data[0] == 0) {
          safeprint("error: data of user event is 0.");
          continue;
        }
        if (user->length < 1) {
          safeprint("error: user event length is smaller than 1.");
          continue;
        }
        record = batch.sysEx(user->data);
      } else {
        // A placeholder without a status byte; reported after sorting.
        record = midiRecord(batch, {0, 0, 0});
        place(record, time, cable);
        records.push_back(std::move(record));
        continue;
      }
      place(record, time, cable);
      record->beats = node->position;
      records.push_back(std::move(record));
    }
  }

  sortBySampleTime(records);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i]->id = static_cast<int64_t>(i);
    if (records[i]->length() == 0 || records[i]->data()[0] == 0) {
      safeprint(std::string("INVALID EVENT (status): ") + kRecordTypeName);
    }
  }
  if (records.capacity() > records.size() + records.size() / 4) records.shrink_to_fit();
  return records;
}

std::vector<AUMIDIEvent> MIDISequence::nodesToPlatformRenderEvents(double samplerate) {
  std::vector<AUMIDIEvent> events;
  if (!sequenceNode) return events;
  const double samplesPerBeat = samplerate / 2;
  constexpr uint8_t midi = platform::AURenderEventMIDI;

  for (const auto& trackNode : sequenceNode->tracks) {
    if (!trackNode) continue;
    for (const auto& node : trackNode->events) {
      if (!node) continue;
      const int64_t time = toSampleTime(node->position, samplesPerBeat);
      const uint8_t ch = node->channel;
      if (auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node)) {
        if (!hasValidChannel(*note)) continue;
        events.push_back(platformEvent(time, midi, STATUS_NOTEON + ch, note->number, note->velocity));
        const int64_t off = addSamples(time, noteLengthInSamples(note->duration, samplesPerBeat));
        events.push_back(platformEvent(off, midi, STATUS_NOTEOFF + ch, note->number, 0));
      } else if (auto program = std::dynamic_pointer_cast<MidiProgramChangeEvent>(node)) {
        if (!hasValidChannel(*program)) continue;
        events.push_back(platformEvent(time, midi, STATUS_PROGRAM + ch, program->value, 0));
      } else if (auto controller = std::dynamic_pointer_cast<MidiControllerEvent>(node)) {
        if (!hasValidChannel(*controller)) continue;
        events.push_back(platformEvent(time, midi, STATUS_CONTROLLER + ch, controller->number, controller->value));
      } else if (auto bend = std::dynamic_pointer_cast<MidiPitchBendEvent>(node)) {
        if (!hasValidChannel(*bend)) continue;
        const PitchBend value = bend->bend ? *bend->bend : PitchBend{};
        events.push_back(platformEvent(time, midi, STATUS_PITCHBEND + ch, value.msb, value.lsb));
      } else if (auto pressure = std::dynamic_pointer_cast<MidiChannelPressureEvent>(node)) {
        if (!hasValidChannel(*pressure)) continue;
        events.push_back(platformEvent(time, midi, STATUS_CPRESSURE + ch, pressure->value, 0));
      } else if (auto poly = std::dynamic_pointer_cast<MidiPolyPressureEvent>(node)) {
        if (!hasValidChannel(*poly)) continue;
        events.push_back(platformEvent(time, midi, STATUS_PPRESSURE + ch, poly->number, poly->value));
      } else if (auto meta = std::dynamic_pointer_cast<MetaEvent>(node)) {
        if (meta->data.empty() || meta->data[0] == 0 || meta->length < 1) continue;
        events.push_back(platformEvent(time, midi, STATUS_META, meta->type, 0));
      } else if (auto user = std::dynamic_pointer_cast<UserEvent>(node)) {
        if (user->data.empty() || user->data[0] == 0 || user->length < 1) continue;
        events.push_back(platformEvent(time, platform::AURenderEventMIDISysEx, STATUS_SYSEX, 0, 0));
      } else {
        safeprint("stop");
      }
    }
  }

  std::stable_sort(events.begin(), events.end(), [](const AUMIDIEvent& a, const AUMIDIEvent& b) {
    return a.eventSampleTime < b.eventSampleTime;
  });
  for (const AUMIDIEvent& event : events) {
    if (event.eventType != midi) safeprint("INVALID EVENT (type): " + platform::describe(event));
  }
  return events;
}

void MIDISequence::nodesToPhraseEvents() {}
