// AUMIDISequencer: construction, reset, the small queries, look-ups and output.
#include "MIDISequences/playback/AUMIDISequencer.hpp"

#include <algorithm>

#include "Common/Logging.hpp"

namespace {

// Room for four times the monitor limit, 4 × 512 = 2048 file records, before the first
// reallocation.
constexpr std::size_t kReservedFileEvents = AUMIDIMonitor::MAXEVENTS * 4;
constexpr std::size_t kReservedRealtimeEvents = 1024;

}  // namespace

// Only room is reserved here; the channel filter is filled later by reset(), which the monitor's
// initialize() calls.
AUMIDISequencer::AUMIDISequencer()
    : sequence(MIDISequence16::make()), phraseMixer(std::make_shared<MIDIPhraseMixer>()) {
  channelFilter.reserve(kChannelCount);
  fileEvents_.reserve(kReservedFileEvents);
  realtimeEvents_.reserve(kReservedRealtimeEvents);
}

std::shared_ptr<AUMIDISequencer> AUMIDISequencer::make() {
  // The monitor's last phase runs reset() through the override, which fills the channel
  // filter with 0...15 (once: construction appends no second set).
  return makeInitialized<AUMIDISequencer>();
}

// The list of the last render cycle goes with lastResult_.
AUMIDISequencer::~AUMIDISequencer() = default;

void AUMIDISequencer::reset() {
  // The base reset runs first and empties the monitor's input list and running notes, so no stale
  // note survives into the sequencer's own reset steps.
  AUMIDIMonitor::reset();
  isMultiChannel = true;
  isLooping = false;
  currentFile.reset();
  currentChannel = 0;
  loopCount = 0;
  tempoFactor = 1.0;
  stopped = true;
  currentEventIndex = 0;
  fileEvents_.clear();
  realtimeEvents_.clear();
  longMessages_.clear();
  sequencerPosition_ = 0;
  // The atomic copy is the one that pollers on other threads read; it must follow every change of
  // the plain position.
  sequencerPositionV_ = sequencerPosition_;
  sequencerStartTime_ = 0;
  isLoadPending_ = false;
  // The qualified call skips dynamic dispatch, so a subclass override of unmuteAll() does not run
  // during reset.
  AUMIDISequencer::unmuteAll();  // 0...15 in rising order; sends nothing
  durationInSamples_ = 0;
  durationInBeats_ = 0.0;
}

// --- queries ------------------------------------------------------------------------------

void AUMIDISequencer::setSamplerate(double rate) { samplerate = rate; }

// Copies the vector only; the records themselves are shared with the sequencer.
std::vector<AUMIDISequencer::Record> AUMIDISequencer::getEventList() { return fileEvents_; }

AUMIDISequencer::Record AUMIDISequencer::getCurrentEvent() {
  const int64_t index = currentEventIndex;
  // An index below 0, or one at or past the count once the file has ended, yields null instead of
  // reading out of range.
  if (index < 0 || index >= getEventCount()) return nullptr;
  return fileEvents_[static_cast<std::size_t>(index)];
}

int64_t AUMIDISequencer::getCurrentEventIndex() { return currentEventIndex; }

bool AUMIDISequencer::isEmpty() { return !currentFile.has_value(); }

// --- look-ups and output ------------------------------------------------------------------

std::vector<AUMIDISequencer::Record> AUMIDISequencer::getTempoEvents() {
  platform::MusicTrack tempoTrack = sequence->getTempoTrack();
  // A sequence without a tempo track gives an empty list instead of a query on a null track.
  if (!tempoTrack) return {};
  return sequence->getTempoEvents(tempoTrack, samplerate);
}

uint8_t AUMIDISequencer::getPatchForChannel(uint8_t channel) { return sequence->getPatchForChannel(channel); }

void AUMIDISequencer::loadClip() {
  phraseMixer->loadTrack(0, platform::Url::fileURL(""));
  phraseMixer->loadTrack(1, platform::Url::fileURL(""));
}

void AUMIDISequencer::saveMIDIFile(const platform::Url& url) { sequence->saveToFile(url); }

void AUMIDISequencer::saveMIDIFile2(const platform::Url& /*url*/) {}

void AUMIDISequencer::dumpout() {
  debugprint("AUMIDISequencer: The following MIDI data is loaded and scheduled for playing: ");
  for (const Record& record : fileEvents_) {
    const platform::AUMIDIEvent event = record->event();
    debugprint(" - " + std::to_string(event.eventSampleTime) + " : (" + std::to_string(event.data[0]) + ", " +
               std::to_string(event.data[1]) + ", " + std::to_string(event.data[2]) + ")");
  }
}

std::vector<uint8_t> AUMIDISequencer::getRealtimeMessage(std::size_t index) const {
  if (index >= realtimeEvents_.size()) return {};
  // Messages longer than three bytes are kept whole in longMessages_, keyed by their queue index;
  // the first match wins.
  for (const auto& [at, bytes] : longMessages_) {
    if (at == index) return bytes;
  }
  const platform::AUMIDIEvent& event = realtimeEvents_[index];
  // The length is capped at the inline array, so a record without a long entry yields at most its
  // inline bytes (for example length 3 gives 3 bytes).
  const std::size_t length = std::min<std::size_t>(event.length, sizeof event.data);
  return std::vector<uint8_t>(event.data, event.data + length);
}
