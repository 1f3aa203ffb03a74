/*
 * Records render-time MIDI events between start() and stop() into the monitor's input list and
 * turns that take into a Standard MIDI File. start() empties the list and stores the start time
 * before raising the started flag. record() checks that flag, drops note messages on key 0, makes
 * the sample time relative to the start and hands a fresh copy to addMonitoring(). save() sorts
 * the list and replays a snapshot of it into a new MIDIRecorder, which writes the file.
 */
#include "MIDISequences/playback/AUMIDIRecorder.hpp"

#include <algorithm>

#include "Common/Logging.hpp"
#include "Common/MIDIConstants.hpp"
#include "platform/core/Numeric.hpp"

AUMIDIRecorder::AUMIDIRecorder() : recorder(MIDIRecorder::make()) {}

std::shared_ptr<AUMIDIRecorder> AUMIDIRecorder::make() {
  return makeInitialized<AUMIDIRecorder>();
}

void AUMIDIRecorder::initialize() {
  AUMIDIMonitor::initialize();
  // The base initialize() has already run reset() through dispatch; autoClear is switched off
  // afterwards and no reset() touches it, so a take longer than MAXEVENTS records is never cleared
  // by addMonitoring().
  autoClear = false;
  reset();
  recorder->setTempo(120.0);
}

void AUMIDIRecorder::reset() {
  AUMIDIMonitor::reset();
  startTime_.store(0, std::memory_order_relaxed);
  eventPosition_.store(0, std::memory_order_relaxed);
  // The release store pairs with the acquire loads in record() and isRecording().
  isStarted_.store(false, std::memory_order_release);
}

void AUMIDIRecorder::setSamplerate(float /*samplerate*/) {}

void AUMIDIRecorder::start(int64_t time) {
  clearMonitoring();
  startTime_.store(time, std::memory_order_relaxed);
  // A record() that sees the flag sees the start time too.
  isStarted_.store(true, std::memory_order_release);
}

void AUMIDIRecorder::stop() {
  isStarted_.store(false, std::memory_order_release);
  startTime_.store(0, std::memory_order_relaxed);
  eventPosition_.store(0, std::memory_order_relaxed);
}

void AUMIDIRecorder::pause() {}

bool AUMIDIRecorder::filterGhostNotes(const AUMIDIEventEx& event) {
  const platform::AUMIDIEvent& header = *event.pEvent();
  // Masking off the channel nibble makes, for example, 0x93 compare as 0x90, so every channel is
  // covered.
  const uint8_t kind = header.data[0] & 0xF0;
  // Only the key byte is tested: a note-on or note-off on key 0 is dropped whatever its velocity,
  // while any other key passes.
  return (kind == STATUS_NOTEON || kind == STATUS_NOTEOFF) && header.data[1] == 0;
}

void AUMIDIRecorder::record(const AUMIDIEventEx& event) {
  if (!isStarted_.load(std::memory_order_acquire)) return;
  if (filterGhostNotes(event)) return;
  const platform::AUMIDIEvent header = event.event();
  // An event from before the start is kept at the start: a negative time would not be saved.
  const int64_t position =
      std::max<int64_t>(0, platform::saturatingSubtract(header.eventSampleTime,
                                                        startTime_.load(std::memory_order_relaxed)));
  eventPosition_.store(position, std::memory_order_relaxed);
  // The copy carries the relative position as its sample time, so the caller's record is left as
  // it was.
  const Record copy =
      AUMIDIEventEx::fromBytes(header.eventType, {event.data(), event.length()}, header.length, position);
  debugprint("AUMIDIRecorder::record() : Recorded MIDI event: " + platform::describe(copy->event()));
  addMonitoring(*copy);
}

int64_t AUMIDIRecorder::getPosition() const { return eventPosition_.load(std::memory_order_relaxed); }

int64_t AUMIDIRecorder::getCount() const { return getSize(); }

int64_t AUMIDIRecorder::getStartTime() const { return startTime_.load(std::memory_order_relaxed); }

bool AUMIDIRecorder::isRecording() const { return isStarted_.load(std::memory_order_acquire); }

void AUMIDIRecorder::save(const platform::Url& url) {
  if (getSize() == 0) {
    debugprint("AUMIDIRecorder::save() : ERROR: The recorder list is empty.");
    return;
  }
  // A fresh MIDIRecorder for each save keeps one save's replay from being appended to an earlier
  // one.
  recorder = MIDIRecorder::make();
  recorder->setTempo(120.0);
  recorder->start();
  // The take stays sorted; the replay works on a copy of it, so recording may go on meanwhile.
  sort();
  // getEvents() hands over a snapshot of shared records, so record() may keep appending while the
  // replay runs.
  recorder->addAUMIDIEvents(getEvents());
  recorder->stop();
  recorder->saveToFile(url);
}
