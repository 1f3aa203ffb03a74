// AUMIDISequencer: the render cycle, which answers each cycle with a list of render events.
#include <algorithm>
#include <cmath>

#include "Common/Logging.hpp"
#include "Common/MIDIConstants.hpp"
#include "MIDISequences/playback/AUMIDISequencer.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/Numeric.hpp"

using platform::AUMIDIEvent;
using platform::AURenderEvent;

namespace {

/// The six lines about a file event expected outside the cycle's frames.
void logOutOfFrame(bool future, int64_t position, int64_t time, int64_t allowed, int64_t expected, int64_t excess,
                   double speed) {
  debugprint("sequencer position: " + std::to_string(position));
  debugprint(future ? "AUMIDISequencer::WARNING: A MIDI events is out of the timeframe (in the future) and will be "
                      "scheduled earlier."
                    : "AUMIDISequencer::WARNING: A MIDI events is out of the timeframe (in the past) and will be "
                      "scheduled now.");
  debugprint("expected frame time: " + std::to_string(time));
  debugprint((future ? "allowed frame max: " : "allowed frame min: ") + std::to_string(allowed));
  debugprint("current: " + std::to_string(expected) + (future ? " (+" : " (") + std::to_string(excess) + ")");
  debugprint("tempo factor: " + platform::formatDouble(speed) + " (" + platform::formatDouble(speed * 120.0) +
             ") bpm");
}

}  // namespace

AURenderEvent* AUMIDISequencer::process(int64_t time, int64_t frameCount) {
  deallocateRealtimeEventListHead();
  // Factors written directly (not through their setters) may give no usable speed.
  double speed = tempoFactor.load() * tempoRate.load();
  if (!std::isfinite(speed) || speed <= 0.0) speed = 1.0;
  currentFrames_ = frameCount;
  currentSampleTime_ = time;

  const bool releasing = stopped || seeking;
  // Without events a cycle still releases notes left sounding by material loaded over them.
  if (fileEvents_.empty() && realtimeEvents_.empty() && !(releasing && getRunningNotesCount() > 0)) return nullptr;

  if (releasing) {
    const std::vector<Record> running = getRunningNotes();
    if (!running.empty()) {
      // Whatever record runs goes out again with velocity 0, at the cycle's start.
      for (const Record& note : running) {
        AUMIDIEvent release = note->event();
        release.eventSampleTime = time;
        release.data[2] = 0;
        lastResult_.append(release);
      }
      AUMIDIMonitor::reset();
    }
    seeking = false;
  }

  if (!realtimeEvents_.empty()) {
    const int64_t due = shiftedSampleTime(time, frameCount);
    auto longMessage = longMessages_.cbegin();
    for (std::size_t i = 0; i < realtimeEvents_.size(); ++i) {
      AUMIDIEvent event = realtimeEvents_[i];
      event.eventSampleTime = due;
      const uint8_t* whole = nullptr;
      if (longMessage != longMessages_.cend() && longMessage->first == i) {
        whole = longMessage->second.data();
        ++longMessage;
      }
      lastResult_.append(event, whole);
    }
    realtimeEvents_.clear();
    longMessages_.clear();
  }

  // An empty file has no window and no end (the sequencer may play on after _continue() or
  // an empty load while injected events keep the cycle going).
  if (!stopped && suspendTime_ < time && !fileEvents_.empty()) renderFileEvents(time, frameCount, speed);
  return lastResult_.head();
}

void AUMIDISequencer::renderFileEvents(int64_t time, int64_t frameCount, double speed) {
  sequencerPosition_ = filePositionAt(time);
  const int64_t from = sequencerPositionV_;
  const int64_t windowEnd =
      shiftedSampleTime(from, platform::saturatingInteger<int64_t>(static_cast<double>(frameCount) * speed));
  const int64_t allowedMax = shiftedSampleTime(time, frameCount);
  const int64_t allowedMin = time;

  bool ended = false;
  const int64_t count = getEventCount();
  // An index past the end walks nothing.
  for (int64_t i = std::max<int64_t>(currentEventIndex, 0); i < count; ++i) {
    currentEventIndex = i;
    // A copy of the pointer: the end of the file may load anew.
    const Record record = fileEvents_[static_cast<std::size_t>(i)];
    const AUMIDIEvent event = record->event();
    const int64_t t = event.eventSampleTime;
    if (t > windowEnd) break;

    // Each file sample of the window lasts 1 / speed render samples.
    const int64_t expected = shiftedSampleTime(
        time, platform::saturatingInteger<int64_t>((static_cast<double>(t) - static_cast<double>(from)) * (1.0 / speed)));
    if (passesRenderFilters(record, event, expected)) {
      AUMIDIEvent node = event;
      node.eventSampleTime = expected;
      bool send = true;
      if (expected > allowedMax) {
        logOutOfFrame(true, sequencerPosition_, time, allowedMax, expected, sampleDifference(expected, allowedMax),
                      speed);
        node.eventSampleTime = allowedMax;
      } else if (expected < allowedMin) {
        logOutOfFrame(false, sequencerPosition_, time, allowedMin, expected, sampleDifference(expected, allowedMax),
                      speed);
        node.eventSampleTime = platform::AUEventSampleTimeImmediate;
        // A late note would start or end out of time: it is neither sent nor tracked.
        send = !isNote(event);
      }
      if (send) {
        trackEvents(record);
        lastResult_.append(node, record->data());
      }
    }

    if (i == count - 1) {
      ended = true;
      endOfFile(t, true);
    }
  }
  // After the end the rewind has set the position to the file's start.
  if (!ended) sequencerPositionV_ = windowEnd;
}

bool AUMIDISequencer::passesRenderFilters(const Record& record, const AUMIDIEvent& event, int64_t expected) {
  const uint8_t status = event.data[0];
  if (status < STATUS_NOTEOFF || status == STATUS_SYSEX) return false;
  if (status == STATUS_META) {
    // Kept, not sent; bounded, since nothing in the program empties it between wraps.
    if (specialEvents.size() < static_cast<std::size_t>(MAXEVENTS)) {
      specialEvents.push_back(AUMIDIEventEx::fromRaw(event.eventType, record->data(), record->length(), expected));
    }
    return false;
  }
  if (std::find(channelFilter.begin(), channelFilter.end(), status & 0x0F) == channelFilter.end()) return false;
  return std::find(statusFilter.begin(), statusFilter.end(), status & 0xF0) == statusFilter.end();
}
