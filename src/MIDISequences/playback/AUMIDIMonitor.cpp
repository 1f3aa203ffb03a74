/*
 * Keeps a lock-guarded list of incoming audio-unit MIDI events and, beside it, the notes still
 * sounding, with the sustain pedal handled per channel. addMonitoring() copies each event, appends
 * it and feeds it to track() under lock_. The getters hand back copies of the vectors. reset() and
 * clearMonitoring() empty the list and the running notes and lift every pedal.
 */
#include "MIDISequences/playback/AUMIDIMonitor.hpp"

#include <algorithm>

#include "Common/MIDIConstants.hpp"

using platform::AUMIDIEvent;

namespace {

// The channel is the low nibble of the status byte: 0x93 & 0x0F gives channel 3.
uint8_t channelOf(const AUMIDIEvent& event) { return event.data[0] & 0x0F; }

}  // namespace

AUMIDIMonitor::AUMIDIMonitor() {
  // Reserving up front means pushes up to these counts do not reallocate.
  inputList_.reserve(MAXEVENTS);
  runningNotes_.reserve(RESERVEDNOTES);
}

std::shared_ptr<AUMIDIMonitor> AUMIDIMonitor::make() {
  return makeInitialized<AUMIDIMonitor>();
}

// makeInitialized() calls this after construction, so a monitor from make() starts empty with no
// pedal down.
void AUMIDIMonitor::initialize() { reset(); }

// --- input list -------------------------------------------------------------------------

void AUMIDIMonitor::reset() {
  std::lock_guard guard(lock_);
  clearLocked();
}

void AUMIDIMonitor::clearMonitoring() {
  std::lock_guard guard(lock_);
  clearLocked();
}

void AUMIDIMonitor::clearLocked() {
  inputList_.clear();
  runningNotes_.clear();
  isSustained_.fill(false);
}

void AUMIDIMonitor::addMonitoring(const AUMIDIEventEx& event) {
  // The copy is made before the lock is taken: it is the only allocation of the step.
  const AUMIDIEvent header = event.event();
  Record copy = AUMIDIEventEx::fromBytes(header.eventType, {event.data(), event.length()}, header.length,
                                         header.eventSampleTime);
  {
    std::lock_guard guard(lock_);
    inputList_.push_back(copy);
    track(copy);
  }
  // getSize() takes the lock again after the scope above has released it. With MAXEVENTS events
  // already stored, the next add makes MAXEVENTS + 1 and clears everything, running notes and
  // pedal flags too.
  if (autoClear && getSize() > MAXEVENTS) clearMonitoring();
}

int64_t AUMIDIMonitor::getSize() const {
  std::lock_guard guard(lock_);
  return static_cast<int64_t>(inputList_.size());
}

std::vector<AUMIDIMonitor::Record> AUMIDIMonitor::getEvents() const {
  std::lock_guard guard(lock_);
  return inputList_;
}

AUMIDIMonitor::Record AUMIDIMonitor::popMonitoring() {
  std::lock_guard guard(lock_);
  // On an empty list the caller gets a null Record; events otherwise come out oldest first.
  if (inputList_.empty()) return nullptr;
  Record first = std::move(inputList_.front());
  inputList_.erase(inputList_.begin());
  return first;
}

void AUMIDIMonitor::sort() {
  std::lock_guard guard(lock_);
  // Because the sort is stable, events with the same sample time keep their arrival order.
  std::stable_sort(inputList_.begin(), inputList_.end(), [](const Record& a, const Record& b) {
    return a->pEvent()->eventSampleTime < b->pEvent()->eventSampleTime;
  });
}

// --- note tracking ----------------------------------------------------------------------

void AUMIDIMonitor::trackEvents(const Record& event) {
  // A null record is dropped before locking, since track() dereferences it unchecked.
  if (!event) return;
  std::lock_guard guard(lock_);
  track(event);
}

// Callers hold lock_ around this.
void AUMIDIMonitor::track(const Record& event) {
  const AUMIDIEvent& header = *event->pEvent();
  const uint8_t channel = channelOf(header);
  // The pedal test comes first, so sustain controller events are never stored as notes themselves.
  if (isController(header, CONTROLLER_SUSTAIN)) {
    if (header.data[2] != 0) {
      isSustained_[channel] = true;
    } else {
      // Pedal up: every entry of the channel goes, held notes and the note-offs kept while the
      // pedal was down alike; the other channels keep theirs.
      isSustained_[channel] = false;
      std::erase_if(runningNotes_, [channel](const Record& r) { return channelOf(*r->pEvent()) == channel; });
    }
  } else if (isSustained_[channel]) {
    if (isNote(header)) addNote(event);
  } else if (isNoteOn(header)) {
    addNote(event);
  } else if (isNoteOff(header)) {
    removeNote(header);
  }
}

void AUMIDIMonitor::addNote(const Record& event) {
  // Bounded: a pedal held down (or a stream of note-ons without offs) must not grow the list
  // for ever on a monitor that is never reset.
  if (runningNotes_.size() >= static_cast<std::size_t>(MAXEVENTS)) runningNotes_.erase(runningNotes_.begin());
  runningNotes_.push_back(event);
}

void AUMIDIMonitor::removeNote(const AUMIDIEvent& event) {
  const uint8_t channel = channelOf(event);
  const uint8_t key = event.data[1];
  const auto match = std::find_if(runningNotes_.begin(), runningNotes_.end(), [&](const Record& r) {
    const AUMIDIEvent& running = *r->pEvent();
    return channelOf(running) == channel && running.data[1] == key;
  });
  // Only the first matching entry goes, so two note-ons of one key on one channel need two
  // note-offs.
  if (match != runningNotes_.end()) runningNotes_.erase(match);
}

int64_t AUMIDIMonitor::getRunningNotesCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int64_t>(runningNotes_.size());
}

std::vector<AUMIDIMonitor::Record> AUMIDIMonitor::getRunningNotes() const {
  std::lock_guard guard(lock_);
  return runningNotes_;
}

// --- status tests -----------------------------------------------------------------------

bool AUMIDIMonitor::isNote(const AUMIDIEvent& event) {
  return event.data[0] >= STATUS_NOTEOFF && event.data[0] < STATUS_CONTROLLER;
}

bool AUMIDIMonitor::isNoteOn(const AUMIDIEvent& event) {
  return event.data[0] >= STATUS_NOTEON && event.data[0] < STATUS_CONTROLLER && event.data[2] > 0;
}

bool AUMIDIMonitor::isNoteOff(const AUMIDIEvent& event) {
  const uint8_t status = event.data[0];
  return (status >= STATUS_NOTEOFF && status < STATUS_NOTEON) ||
         (status >= STATUS_NOTEON && status < STATUS_CONTROLLER && event.data[2] == 0);
}

bool AUMIDIMonitor::isController(const AUMIDIEvent& event) {
  // The upper bound STATUS_CONTROLLER | 0x0F admits a controller status on any of the 16 channels.
  return event.data[0] >= STATUS_CONTROLLER && event.data[0] <= (STATUS_CONTROLLER | 0x0F);
}

bool AUMIDIMonitor::isController(const AUMIDIEvent& event, uint8_t controller) {
  return isController(event) && event.data[1] == controller;
}

bool AUMIDIMonitor::isNote(const AUMIDIEventEx& event) { return isNote(*event.pEvent()); }
bool AUMIDIMonitor::isNoteOn(const AUMIDIEventEx& event) { return isNoteOn(*event.pEvent()); }
bool AUMIDIMonitor::isNoteOff(const AUMIDIEventEx& event) { return isNoteOff(*event.pEvent()); }
bool AUMIDIMonitor::isController(const AUMIDIEventEx& event) { return isController(*event.pEvent()); }
bool AUMIDIMonitor::isController(const AUMIDIEventEx& event, uint8_t controller) {
  return isController(*event.pEvent(), controller);
}
