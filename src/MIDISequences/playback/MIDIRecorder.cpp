#include "MIDISequences/playback/MIDIRecorder.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "Common/Logging.hpp"
#include "Common/MIDIConstants.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/Numeric.hpp"
#include "platform/core/WallClock.hpp"

namespace {

/// Bytes of a meta image in front of its payload: 0xFF, the type and one length byte.
constexpr std::size_t kMetaImageHead = 3;

const char* const kNotStarted = "Warnung: Der MIDI Recorder wurde angehalten, empfängt aber Ereignisse.";

bool matches(const MIDIRecorder::Note& note, uint8_t channel, uint8_t key) {
  return note.channel == channel && note.number == key && note.duration == 0.0;
}

}  // namespace

MIDIRecorder::MIDIRecorder() = default;

std::shared_ptr<MIDIRecorder> MIDIRecorder::make() {
  return makeInitialized<MIDIRecorder>();
}

void MIDIRecorder::initialize() {
  MIDISequence::initialize();
  maxTracks = trackCount;
  create(trackCount);
}

// --- transport -------------------------------------------------------------------------------

void MIDIRecorder::setBeatPosition(double position) { startPosition_ = position; }

void MIDIRecorder::setStartPosition(double sampletime) { startPosition_ = sampletime; }

void MIDIRecorder::start() {
  startTime_ = platform::secondsSince1970();
  isStarted = true;
  notes_.clear();
}

void MIDIRecorder::pause() {
  isStarted = false;
  notes_.clear();
}

void MIDIRecorder::stop() {
  isStarted = false;
  startTime_ = 0.0;
  startPosition_ = 0.0;
  notes_.clear();
}

void MIDIRecorder::reset() {
  if (sequenceNode) sequenceNode->clear();
}

bool MIDIRecorder::checkStarted() const {
  if (!isStarted) safeprint(kNotStarted);
  return isStarted;
}

// --- tempo -------------------------------------------------------------------------------------

void MIDIRecorder::setTempofactor(double value) {
  if (std::isnan(value)) return;
  tempoFactor_ = std::clamp(value, 0.1, 10.0);
}

void MIDIRecorder::setTempo(double value) {
  if (std::isnan(value)) return;
  tempo_ = std::clamp(value, 12.0, 1200.0);
  setTempofactor(tempo_ / 120.0);
  MIDISequence::setTempo(tempo_);
}

// --- positions ---------------------------------------------------------------------------------

double MIDIRecorder::getCurrentPositionInBeats() {
  // A start position that is not a number counts as 0.
  const double offset = std::isnan(startPosition_) ? 0.0 : startPosition_;
  const double position = ((platform::secondsSince1970() - startTime_) + offset) * beatsFactor_;
  safeprint("Info: Momentane Position ist: " + platform::formatDouble(position));
  return position;
}

double MIDIRecorder::samplesToBeats(int64_t samplePosition) const {
  return static_cast<double>(samplePosition) / samplesPerBeat * (1.0 / tempoFactor_);
}

double MIDIRecorder::beatsAt(int64_t position) const {
  // The start position is truncated to a sample time; one outside the sample range takes the
  // nearest end of it (NaN counts as 0), and the difference saturates as well.
  const int64_t start = platform::saturatingInteger<int64_t>(startPosition_);
  return samplesToBeats(platform::saturatingSubtract(position, start));
}

// --- wall-clock recording ----------------------------------------------------------------------

void MIDIRecorder::noteOn(uint8_t channel, uint8_t note, uint8_t velocity) {
  if (!checkStarted()) return;
  Note opened;
  opened.channel = channel;
  opened.number = note;
  opened.velocity = velocity;
  opened.position = getCurrentPositionInBeats();
  notes_.push_back(opened);
}

void MIDIRecorder::noteOff(uint8_t channel, uint8_t note, uint8_t velocity) {
  if (!checkStarted()) return;
  const double end = getCurrentPositionInBeats();
  bool matched = false;
  // Every open note of the key closes here, oldest first, each from its own start.
  for (auto open = notes_.begin(); open != notes_.end();) {
    if (!matches(*open, channel, note)) {
      ++open;
      continue;
    }
    matched = true;
    open->release = velocity;
    open->duration = end - open->position;
    createNoteEvent(open->position, open->channel, open->number, open->velocity, open->release,
                    static_cast<float>(open->duration));
    open = notes_.erase(open);
  }
  if (!matched) safeprint("Warnung: Eine OFF Note konnte nicht zugeordnet werden.");
}

void MIDIRecorder::controller(uint8_t channel, uint8_t number, uint8_t value) {
  if (!checkStarted()) return;
  createControllerEvent(getCurrentPositionInBeats(), channel, number, value);
}

// --- sample-position recording -----------------------------------------------------------------

void MIDIRecorder::noteOnAtSamplePosition(uint8_t channel, uint8_t note, uint8_t velocity, int64_t position) {
  if (!checkStarted()) return;
  Note opened;
  opened.channel = channel;
  opened.number = note;
  opened.velocity = velocity;
  opened.position = beatsAt(position);
  opened.samplePosition = position;
  notes_.push_back(opened);
}

void MIDIRecorder::noteOffAtSamplePosition(uint8_t channel, uint8_t note, uint8_t velocity, int64_t position) {
  if (!checkStarted()) return;
  const auto open =
      std::find_if(notes_.begin(), notes_.end(), [&](const Note& n) { return matches(n, channel, note); });
  if (open == notes_.end()) {
    safeprint("Warnung: Eine OFF Note " + std::to_string(note) + " auf Kanal " + std::to_string(channel) +
              " konnte nicht zugeordnet werden, an position " + std::to_string(position) + ".");
    return;
  }
  Note closed = *open;
  notes_.erase(open);
  closed.sampleDuration = platform::saturatingSubtract(position, closed.samplePosition);
  if (closed.sampleDuration <= 0) {
    safeprint("Warnung: MIDI Note mit der Länge 0 oder negativ wurde entfernt.");
    return;
  }
  closed.release = velocity;
  const double end = beatsAt(position);
  closed.duration = end - closed.position;
  if (closed.duration <= 0.0) {
    // The start position moved between the two messages; the note is written all the same.
    safeprint("ERROR: Die Dauer der Note ist " + platform::formatDouble(closed.duration) + ", von " +
              platform::formatDouble(closed.position) + " bis " + platform::formatDouble(end) + ".");
  }
  createNoteEvent(closed.position, closed.channel, closed.number, closed.velocity, closed.release,
                  static_cast<float>(closed.duration));
}

void MIDIRecorder::controllerAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position) {
  if (!checkStarted()) return;
  createControllerEvent(beatsAt(position), channel, number, value);
}

void MIDIRecorder::aftertouchAtSamplePosition(uint8_t channel, uint8_t number, uint8_t /*value*/, int64_t position) {
  if (!checkStarted()) return;
  createAfterTouchEvent(beatsAt(position), channel, number);
}

void MIDIRecorder::pitchWheelAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position) {
  if (!checkStarted()) return;
  createPitchWheelEvent(beatsAt(position), channel, number, value);
}

void MIDIRecorder::polyPressureAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position) {
  if (!checkStarted()) return;
  createPolyphonicPressureEvent(beatsAt(position), channel, number, value);
}

void MIDIRecorder::programChangeAtSamplePosition(uint8_t channel, uint8_t number, uint8_t /*value*/,
                                                 int64_t position) {
  if (!checkStarted()) return;
  createProgramChangeEvent(beatsAt(position), channel, number);
}

void MIDIRecorder::sysexAtSamplePosition(int length, const std::vector<uint8_t>& data, int64_t position) {
  if (!checkStarted()) return;
  // The container takes a 16-bit length; a length outside it would wrap into another one.
  if (length < 0 || length > 0xFFFF) {
    safeprint("Warnung: Die Länge der SysEx Nachricht ist ungültig: " + std::to_string(length));
    return;
  }
  createSysExEvent(beatsAt(position), static_cast<uint16_t>(length), data);
}

void MIDIRecorder::metaAtSamplePosition(int length, const std::vector<uint8_t>& data, int64_t position,
                                        uint8_t type) {
  if (!checkStarted()) return;
  // The whole record is the event's payload, its marker and type byte included. The sequence's
  // generic writer takes a meta image and writes what follows its three-byte head, so the record
  // goes in behind a head of its own: 0xFF, the type and a length byte (the record's size, held
  // at 0x7F for longer records; the writer takes the size from the image's length).
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(length, 0)), data.size());
  std::vector<uint8_t> image(kMetaImageHead + count);
  image[0] = 0xFF;
  image[1] = type;
  image[2] = static_cast<uint8_t>(std::min<std::size_t>(count, 0x7F));
  std::copy_n(data.begin(), count, image.begin() + kMetaImageHead);
  createMetaEvent(beatsAt(position), static_cast<int>(image.size()), image, type);
}

// --- render event records ----------------------------------------------------------------------

void MIDIRecorder::addAUMIDIEvent(const AUMIDIEventEx& event) {
  const platform::AUMIDIEvent header = event.event();
  const uint8_t status = header.data[0];
  const uint8_t d1 = header.data[1];
  const uint8_t d2 = header.data[2];
  const int64_t time = header.eventSampleTime;
  const int length = static_cast<int>(event.length());

  if (status == STATUS_SYSEX) {
    sysexAtSamplePosition(length, event.array(), time);
    return;
  }
  if (status == STATUS_EOX) return;  // end of exclusive on its own
  if (status == STATUS_META) {
    metaAtSamplePosition(length, event.array(), time, event.meta);
    return;
  }
  if (status < 0x80 || length < 2) return;  // running data, or a one-byte message

  const uint8_t channel = status & 0x0F;
  switch (status & 0xF0) {
    case STATUS_NOTEOFF: noteOffAtSamplePosition(channel, d1, d2, time); break;
    case STATUS_NOTEON:
      if (d2 == 0) {
        noteOffAtSamplePosition(channel, d1, 64, time);
      } else {
        noteOnAtSamplePosition(channel, d1, d2, time);
      }
      break;
    case STATUS_CONTROLLER: controllerAtSamplePosition(channel, d1, d2, time); break;
    case STATUS_PPRESSURE: polyPressureAtSamplePosition(channel, d1, d2, time); break;
    case STATUS_CPRESSURE: aftertouchAtSamplePosition(channel, d1, d2, time); break;
    case STATUS_PROGRAM: programChangeAtSamplePosition(channel, d1, d2, time); break;
    case STATUS_PITCHBEND: pitchWheelAtSamplePosition(channel, d1, d2, time); break;
    default: safeprint(std::to_string(status & 0xF0)); break;  // other system messages
  }
}

void MIDIRecorder::addAUMIDIEvents(const std::vector<std::shared_ptr<AUMIDIEventEx>>& events) {
  for (const auto& event : events) {
    if (event) addAUMIDIEvent(*event);
  }
}
