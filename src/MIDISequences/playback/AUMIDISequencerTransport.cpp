// AUMIDISequencer: transport, timing, position and the per-buffer path.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "Common/Logging.hpp"
#include "MIDISequences/playback/AUMIDISequencer.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/Numeric.hpp"

using platform::AUMIDIEvent;

namespace {

// These bounds apply to both tempoFactor and tempoRate. The render cycle multiplies the two, so
// values set through the setters give a speed from 0.01 to 100.
constexpr double kMinimumFactor = 0.1;
constexpr double kMaximumFactor = 10.0;

/// A speed factor clamped into 0.1...10.0; nothing for a value that is not a number.
std::optional<double> clampedFactor(double value) {
  // NaN has to be turned away before the clamp, because std::clamp compares with < and would hand
  // NaN back unchanged. Infinities do pass: +inf becomes 10.0 and -inf becomes 0.1.
  if (std::isnan(value)) return std::nullopt;
  return std::clamp(value, kMinimumFactor, kMaximumFactor);
}

}  // namespace

// --- the per-buffer path ------------------------------------------------------------------

std::vector<AUMIDIEvent> AUMIDISequencer::processInternal(int64_t time, int64_t frameCount) {
  // These are stored even when the cycle returns early, because generateRealtimeEvent takes its
  // provisional time from them.
  currentFrames_ = frameCount;
  currentSampleTime_ = time;
  if (fileEvents_.empty() || stopped) return {};

  std::vector<AUMIDIEvent> events;
  events.reserve(MAXEVENTS);
  // Unlike renderFileEvents, this window ignores the speed factors. The end is inclusive. Example:
  // start 1000, time 1512, frames 512 gives position 512, and events up to file time 1024 are
  // taken.
  sequencerPosition_ = filePositionAt(time);
  const int64_t windowEnd = shiftedSampleTime(sequencerPosition_, frameCount);

  const int64_t count = getEventCount();
  for (int64_t i = std::max<int64_t>(currentEventIndex, 0); i < count; ++i) {
    currentEventIndex = i;
    // A copy of the pointer: a delegate told of the end may load anew.
    const Record record = fileEvents_[static_cast<std::size_t>(i)];
    AUMIDIEvent event = record->event();
    const int64_t t = event.eventSampleTime;
    if (t > windowEnd) break;

    // Every record is filtered by the low nibble of its first byte: system exclusive (0xF0)
    // counts as channel 0, the meta marker 0xFD of tempo and meta records as channel 13.
    const uint8_t channel = event.data[0] & 0x0F;
    const bool passes = std::find(channelFilter.begin(), channelFilter.end(), channel) != channelFilter.end();
    const int64_t passStart = sequencerStartTime_;
    // This runs before the last event is stamped, and passStart was read first, so the event keeps
    // the old start even though a loop shifts sequencerStartTime_. No pending load is carried out
    // here, so fileEvents_ stays as it is.
    if (i == count - 1) endOfFile(t, false);
    if (passes) {
      event.next = nullptr;
      // The result is an absolute render sample time (start plus file time). It is not clamped
      // into the cycle.
      event.eventSampleTime = shiftedSampleTime(passStart, t);
      // The value carries three bytes; it must not promise the rest of a longer record.
      event.length = std::min<uint16_t>(event.length, sizeof event.data);
      events.push_back(event);
      trackEvents(record);
    }
  }
  return events;
}

int64_t AUMIDISequencer::sampleDifference(int64_t a, int64_t b) {
  int64_t difference = 0;
  // On overflow the result saturates toward the side the true difference lies on: a negative b
  // means too large, a positive b too small.
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t AUMIDISequencer::filePositionAt(int64_t time) const {
  // Times before the start, such as a start set ahead of the cycle, give position 0.
  return std::max<int64_t>(sampleDifference(time, sequencerStartTime_), 0);
}

void AUMIDISequencer::endOfFile(int64_t lastTime, bool carryOutPendingLoad) {
  if (isLooping) {
    // The count is saved because rewind() zeroes loopCount.
    const int64_t loops = loopCount;
    rewind();
    loopCount = loops + 1;
    // File time 0 of the next pass falls on the last event's render time. Example: start 1000 with
    // the last event at 48000 makes the new start 49000.
    sequencerStartTime_ = shiftedSampleTime(sequencerStartTime_, lastTime);
    specialEvents.clear();
    if (delegate) delegate->onAUMIDISequencerLoop(loopCount);
    // This replaces fileEvents_, which is why callers walking the array hold a copy of the record
    // pointer.
    if (carryOutPendingLoad && isLoadPending_) loadMIDIFileInternal();
  } else {
    stop();
    if (delegate) delegate->onAUMIDISequencerComplete();
  }
}

// --- position and duration --------------------------------------------------------------

int64_t AUMIDISequencer::getCurrentPositionInSamples() { return sequencerPositionV_; }

int64_t AUMIDISequencer::getDurationInSamples() { return durationInSamples_; }

// The beat position is scaled linearly from the sample progress, not taken from the tempo map.
double AUMIDISequencer::getCurrentPositionInBeats() { return getProgress() * getDurationInBeats(); }

double AUMIDISequencer::getDurationInBeats() { return durationInBeats_; }

double AUMIDISequencer::getPositionInSeconds() {
  return static_cast<double>(getCurrentPositionInSamples()) / samplerate;
}

double AUMIDISequencer::getDurationInSeconds() { return static_cast<double>(getDurationInSamples()) / samplerate; }

// This goes negative while the cycle time lies before the start.
double AUMIDISequencer::getCurrentTimeInSeconds() {
  return (static_cast<double>(currentSampleTime_.load()) - static_cast<double>(sequencerStartTime_.load())) /
         samplerate;
}

double AUMIDISequencer::getProgress() {
  const int64_t duration = getDurationInSamples();
  if (duration <= 0) return 0.0;
  // The window end can pass the duration, so the ratio is held at 1.0. Example: 24000 of 48000
  // gives 0.5.
  return std::min(static_cast<double>(getCurrentPositionInSamples()) / static_cast<double>(duration), 1.0);
}

// --- speed factors ----------------------------------------------------------------------

void AUMIDISequencer::setTempoFactor(double value) {
  if (auto factor = clampedFactor(value)) tempoFactor = *factor;
}

double AUMIDISequencer::getTempoFactor() { return tempoFactor; }

void AUMIDISequencer::setRate(double value) {
  if (auto factor = clampedFactor(value)) tempoRate = *factor;
}

double AUMIDISequencer::getRate() { return tempoRate; }

// --- transport ----------------------------------------------------------------------------

void AUMIDISequencer::start(int64_t time) {
  // stop() queues the resets and rewinds, so an empty file still leaves the sequencer stopped and
  // rewound.
  stop();
  currentSampleTime_ = time;
  sequencerStartTime_ = time;
  debugprint("AUMIDISequencer::start() at " + std::to_string(sequencerStartTime_.load()));
  if (fileEvents_.empty()) {
    debugprint("AUMIDISequencer::ERROR: There is no MIDI data available for playing.");
    return;
  }
  stopped = false;
}

void AUMIDISequencer::stop() {
  debugprint("AUMIDISequencer::stop()");
  allNotesOff();
  allSoundsOff();
  resetControllers();
  resetPrograms();
  rewind();
  stopped = true;
}

void AUMIDISequencer::pause() {
  debugprint("AUMIDISequencer::pause()");
  // _continue() moves the start later by the time spent paused. currentSampleTime_ holds the last
  // cycle's time, so pausing at 10000 and continuing at 14000 shifts the start by 4000.
  pausedSampletime_ = currentSampleTime_;
  allNotesOff();
  stopped = true;
}

void AUMIDISequencer::_continue() {
  debugprint("AUMIDISequencer::continue()");
  sequencerStartTime_ =
      shiftedSampleTime(sequencerStartTime_, sampleDifference(currentSampleTime_, pausedSampletime_));
  stopped = false;
}

bool AUMIDISequencer::isPlaying() { return !stopped; }

// sequencerStartTime_ is left alone here. endOfFile and start set it.
void AUMIDISequencer::rewind() {
  currentEventIndex = 0;
  sequencerPosition_ = 0;
  sequencerPositionV_ = 0;
  currentSampleTime_ = 0;
  pausedSampletime_ = 0;
  suspendTime_ = 0;
  loopCount = 0;
  seekToPosition(0.0);
  currentEventIndex = 0;
}

void AUMIDISequencer::seekToPosition(double value) {
  debugprint("AUMIDISequencer::seek(" + platform::formatDouble(value) + ")");
  // The flag is raised even for NaN, so the next process() cycle still releases running notes.
  seeking = true;
  // A value that is not a number names no place: nothing moves.
  if (std::isnan(value)) return;
  // The value is a fraction of the duration. Example: 0.25 of 96000 gives 24000, and the index
  // moves to the first event at or after that time. With no such event the index stays where it
  // is.
  const double fraction = std::clamp(value, 0.0, 1.0);
  const int64_t position =
      platform::saturatingInteger<int64_t>(fraction * static_cast<double>(getDurationInSamples()));
  sequencerPositionV_ = position;
  const auto first = std::find_if(fileEvents_.begin(), fileEvents_.end(), [position](const Record& record) {
    return record->event().eventSampleTime >= position;
  });
  if (first != fileEvents_.end()) currentEventIndex = first - fileEvents_.begin();
}

void AUMIDISequencer::seekToEvent(int64_t index) {
  seeking = true;
  // An index out of range sets only the seeking flag.
  if (index < 0 || index >= getEventCount()) return;
  currentEventIndex = index;
  sequencerPosition_ = fileEvents_[static_cast<std::size_t>(index)]->event().eventSampleTime;
}
