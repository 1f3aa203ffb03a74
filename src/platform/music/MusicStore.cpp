#include "platform/music/MusicStore.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "platform/music/MusicFaultInjection.hpp"

namespace platform::music {

namespace {

uint32_t wordsFor(uint32_t bytes) { return (bytes + 7u) / 8u; }

/// Bytes to keep for a record: at least its declared struct, so a reader may cast it.
uint32_t minimumStoredSize(MusicEventType type) {
  switch (type) {
    case kMusicEventType_ExtendedNote: return sizeof(ExtendedNoteOnEvent);
    case kMusicEventType_ExtendedTempo: return sizeof(ExtendedTempoEvent);
    case kMusicEventType_User: return sizeof(MusicEventUserData);
    case kMusicEventType_Meta: return sizeof(MIDIMetaEvent);
    case kMusicEventType_MIDINoteMessage: return sizeof(MIDINoteMessage);
    case kMusicEventType_MIDIChannelMessage: return sizeof(MIDIChannelMessage);
    case kMusicEventType_MIDIRawData: return sizeof(MIDIRawData);
    case kMusicEventType_Parameter: return sizeof(ParameterEvent);
    case kMusicEventType_AUPreset: return sizeof(AUPresetEvent);
    default: return 0;
  }
}

double eventEnd(const TrackContent& content, const StoredEvent& event) {
  double end = event.time;
  if (event.flags & kNullData) return end;
  const uint8_t* record = content.record(event);
  if (event.type == kMusicEventType_MIDINoteMessage && event.size >= sizeof(MIDINoteMessage)) {
    float duration;
    std::memcpy(&duration, record + offsetof(MIDINoteMessage, duration), sizeof duration);
    if (duration > 0) end += double(duration);
  } else if (event.type == kMusicEventType_ExtendedNote && event.size >= sizeof(ExtendedNoteOnEvent)) {
    float duration;
    std::memcpy(&duration, record + offsetof(ExtendedNoteOnEvent, duration), sizeof duration);
    if (duration > 0) end += double(duration);
  }
  return end;
}

}  // namespace

size_t TrackContent::add(double time, MusicEventType type, const void* data, uint32_t size, uint32_t storedSize,
                         uint32_t flags) {
  uint32_t keep = std::max({size, storedSize, minimumStoredSize(type)});
  StoredEvent event;
  event.time = time;
  event.serial = nextSerial++;
  event.type = type;
  event.size = size;
  event.offset = uint32_t(pool.size());
  event.flags = flags | (data ? 0u : kNullData);
  pool.resize(pool.size() + wordsFor(keep), 0);
  uint32_t copied = std::max(size, storedSize);
  if (data && copied) std::memcpy(reinterpret_cast<uint8_t*>(pool.data() + event.offset), data, copied);
  if (events.empty() || events.back().time <= time) {
    events.push_back(event);
    return events.size() - 1;
  }
  auto at = std::upper_bound(events.begin(), events.end(), time,
                             [](double t, const StoredEvent& e) { return t < e.time; });
  size_t index = size_t(at - events.begin());
  events.insert(at, event);
  return index;
}

uint8_t* TrackContent::appendSpace(double time, MusicEventType type, uint32_t size) {
  uint32_t keep = std::max(size, minimumStoredSize(type));
  StoredEvent event;
  event.time = time;
  event.type = type;
  event.size = size;
  event.offset = uint32_t(pool.size());
  pool.resize(pool.size() + wordsFor(keep), 0);
  events.push_back(event);
  return reinterpret_cast<uint8_t*>(pool.data() + event.offset);
}

void TrackContent::finishLoad() {
  bool sorted = std::is_sorted(events.begin(), events.end(),
                               [](const StoredEvent& a, const StoredEvent& b) { return a.time < b.time; });
  if (!sorted) {
    std::stable_sort(events.begin(), events.end(),
                     [](const StoredEvent& a, const StoredEvent& b) { return a.time < b.time; });
  }
  for (StoredEvent& event : events) event.serial = nextSerial++;
}

const uint8_t* TrackContent::record(const StoredEvent& event) const {
  if (event.flags & kNullData) return nullptr;
  return reinterpret_cast<const uint8_t*>(pool.data() + event.offset);
}

uint8_t* TrackContent::record(const StoredEvent& event) {
  if (event.flags & kNullData) return nullptr;
  return reinterpret_cast<uint8_t*>(pool.data() + event.offset);
}

void TrackContent::erase(size_t first, size_t last) {
  if (first >= last) return;
  for (size_t i = first; i < last; ++i) {
    uint32_t keep = std::max(events[i].size, minimumStoredSize(events[i].type));
    if (events[i].flags & kHasNoteParams) keep += sizeof(MusicDeviceNoteParams);
    garbageWords += wordsFor(keep);
  }
  events.erase(events.begin() + std::ptrdiff_t(first), events.begin() + std::ptrdiff_t(last));
  compactIfWasteful();
}

void TrackContent::compactIfWasteful() {
  if (events.empty()) {
    pool.clear();
    garbageWords = 0;
    return;
  }
  if (garbageWords < 1024 || garbageWords * 2 < pool.size()) return;
  std::vector<uint64_t> fresh;
  fresh.reserve(pool.size() - garbageWords);
  for (StoredEvent& event : events) {
    uint32_t keep = std::max(event.size, minimumStoredSize(event.type));
    if (event.flags & kHasNoteParams) keep += sizeof(MusicDeviceNoteParams);
    uint32_t words = wordsFor(keep);
    uint32_t offset = uint32_t(fresh.size());
    fresh.insert(fresh.end(), pool.begin() + event.offset, pool.begin() + event.offset + words);
    event.offset = offset;
  }
  pool = std::move(fresh);
  garbageWords = 0;
}

size_t TrackContent::lowerBound(double time) const {
  auto at = std::lower_bound(events.begin(), events.end(), time,
                             [](const StoredEvent& e, double t) { return e.time < t; });
  return size_t(at - events.begin());
}

double TrackContent::eventsEnd() const {
  double end = 0;
  for (const StoredEvent& event : events) end = std::max(end, eventEnd(*this, event));
  return end;
}

// --- registry ----------------------------------------------------------------------------

Registry& registry() {
  static Registry instance;
  return instance;
}

Sequence* Registry::sequence(uint64_t id) {
  auto found = sequences.find(id);
  return found == sequences.end() ? nullptr : found->second.get();
}

Track* Registry::track(uint64_t id) {
  auto found = tracks.find(id);
  return found == tracks.end() ? nullptr : found->second;
}

std::unique_ptr<Track> Registry::makeTrack(Sequence* owner) {
  auto track = std::make_unique<Track>();
  track->id = makeId();
  track->sequence = owner;
  tracks[track->id] = track.get();
  return track;
}

void Registry::release(Sequence* sequence) {
  if (--sequence->references > 0) return;
  forgetTrack(*sequence->tempoTrack);
  for (auto& track : sequence->tracks) forgetTrack(*track);
  sequences.erase(sequence->id);
}

// --- tempo map ---------------------------------------------------------------------------

namespace {

struct TempoPoint {
  double beats;
  double bpm;
};

std::vector<TempoPoint> tempoMap(const Sequence& sequence) {
  std::vector<TempoPoint> points;
  const TrackContent& content = sequence.tempoTrack->content;
  for (const StoredEvent& event : content.events) {
    if (event.type != kMusicEventType_ExtendedTempo || (event.flags & kNullData) ||
        event.size < sizeof(ExtendedTempoEvent)) {
      continue;
    }
    double bpm;
    std::memcpy(&bpm, content.record(event), sizeof bpm);
    if (bpm > 0 && std::isfinite(bpm)) points.push_back({event.time, bpm});
  }
  return points;
}

}  // namespace

double secondsForBeats(const Sequence& sequence, double beats) {
  double seconds = 0;
  double at = 0;
  double bpm = 120;
  for (const TempoPoint& point : tempoMap(sequence)) {
    if (point.beats >= beats) break;
    seconds += (point.beats - at) * 60.0 / bpm;
    at = point.beats;
    bpm = point.bpm;
  }
  return seconds + (beats - at) * 60.0 / bpm;
}

double beatsForSeconds(const Sequence& sequence, double seconds) {
  double elapsed = 0;
  double at = 0;
  double bpm = 120;
  for (const TempoPoint& point : tempoMap(sequence)) {
    double next = elapsed + (point.beats - at) * 60.0 / bpm;
    if (next >= seconds) break;
    elapsed = next;
    at = point.beats;
    bpm = point.bpm;
  }
  return at + (seconds - elapsed) * bpm / 60.0;
}

// --- fault injection ---------------------------------------------------------------------

namespace {

struct Fault {
  uint32_t remaining;  // calls until the failing one (1 = the next)
  OSStatus status;
};

std::mutex faultMutex;
std::map<std::string, Fault, std::less<>> faults;
std::atomic<bool> anyFault{false};

}  // namespace

OSStatus injectedFault(const char* operation) {
  if (!anyFault.load(std::memory_order_relaxed)) return noErr;
  std::lock_guard lock(faultMutex);
  auto found = faults.find(std::string_view(operation));
  if (found == faults.end()) return noErr;
  if (--found->second.remaining > 0) return noErr;
  OSStatus status = found->second.status;
  faults.erase(found);
  anyFault = !faults.empty();
  return status;
}

}  // namespace platform::music

namespace platform {

void injectMusicFault(const std::string& operationName, uint32_t nthCall, OSStatus status) {
  if (nthCall == 0) return;
  std::lock_guard lock(music::faultMutex);
  music::faults[operationName] = music::Fault{nthCall, status};
  music::anyFault = true;
}

void clearMusicFaults() {
  std::lock_guard lock(music::faultMutex);
  music::faults.clear();
  music::anyFault = false;
}

}  // namespace platform
