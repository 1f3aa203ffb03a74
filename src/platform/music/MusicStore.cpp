#include "platform/music/MusicStore.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>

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

uint32_t storedBytes(const StoredEvent& event) { return std::max(event.size, minimumStoredSize(event.type)); }

/// Released event and pool buffers, kept for the next file load. Freed, a load's buffers go
/// back to the heap, which hands memory above its trim threshold back to the system, and the
/// next load faults the same pages in again. Buffers are kept by capacity, at most 128 of them
/// and none over 16 MB; those under 4 KB are left to the heap, which gives them as cheaply.
///
/// A released track's buffers are what the next load of such a file needs: they are kept up to
/// `maxBytes`, the smallest going first when the room runs out (fresh memory costs by the
/// page). A buffer that a track outgrows while loading is kept within tighter bounds (64 KB to
/// 8 MB, fewer than 48 kept, 24 MB in all), so that a first load keeps no more of them than
/// that; one that comes out of what was taken from the cache is also kept while the cache holds
/// no more than the last release left in it, so that a load growing through kept buffers hands
/// them back.
template <typename T>
class BufferCache {
 public:
  explicit BufferCache(size_t maxBytes) : maxBytes_(maxBytes) {}

  /// The smallest kept buffer that holds `minimum` elements (empty when none does).
  std::vector<T> take(size_t minimum) {
    if (minimum * sizeof(T) < kSmallest) return {};
    std::lock_guard lock(mutex_);
    auto found = std::lower_bound(kept_.begin(), kept_.end(), minimum,
                                  [](const std::vector<T>& kept, size_t wanted) { return kept.capacity() < wanted; });
    if (found == kept_.end()) return {};
    std::vector<T> buffer = std::move(*found);
    kept_.erase(found);
    bytes_ -= buffer.capacity() * sizeof(T);
    lent_ = std::min(lent_ + buffer.capacity() * sizeof(T), maxBytes_);
    return buffer;
  }
  /// Keeps the buffer of a released track (emptied), or frees it.
  void release(std::vector<T>& buffer) {
    size_t size = buffer.capacity() * sizeof(T);
    if (size < kSmallest || size > kLargest) return;
    std::lock_guard lock(mutex_);
    keep(buffer);
    while (kept_.size() > kCount || bytes_ > maxBytes_) {  // the released buffer itself may be the one to go
      bytes_ -= kept_.front().capacity() * sizeof(T);
      kept_.erase(kept_.begin());
    }
    releasedLevel_ = bytes_;
  }
  /// Moves `buffer`'s elements into room for `wanted` (a kept buffer where one fits), keeping
  /// the outgrown buffer where the bounds above allow.
  void grow(std::vector<T>& buffer, size_t wanted) {
    std::vector<T> larger = take(wanted);
    larger.reserve(wanted);
    larger.insert(larger.end(), buffer.begin(), buffer.end());
    size_t size = buffer.capacity() * sizeof(T);
    if (size >= kOutgrownSmallest && size <= kLargest) {
      std::lock_guard lock(mutex_);
      const bool handedBack = size <= lent_ && bytes_ + size <= releasedLevel_ && kept_.size() < kCount;
      const bool room = size <= kOutgrownLargest && bytes_ + size <= kOutgrownBytes && kept_.size() < kOutgrownCount;
      if (handedBack || room) keep(buffer);
    }
    buffer = std::move(larger);
  }

  /// The number of kept buffers and their bytes.
  std::pair<size_t, size_t> kept() {
    std::lock_guard lock(mutex_);
    return {kept_.size(), bytes_};
  }

 private:
  static constexpr size_t kSmallest = 4 * 1024;
  static constexpr size_t kLargest = 16 * 1024 * 1024;
  static constexpr size_t kCount = 128;
  static constexpr size_t kOutgrownSmallest = 64 * 1024;
  static constexpr size_t kOutgrownLargest = 8 * 1024 * 1024;
  static constexpr size_t kOutgrownCount = 48;
  static constexpr size_t kOutgrownBytes = 24 * 1024 * 1024;

  void keep(std::vector<T>& buffer) {
    buffer.clear();
    const size_t size = buffer.capacity() * sizeof(T);
    bytes_ += size;
    lent_ -= std::min(lent_, size);
    auto at = std::upper_bound(kept_.begin(), kept_.end(), buffer.capacity(),
                               [](size_t capacity, const std::vector<T>& kept) { return capacity < kept.capacity(); });
    kept_.insert(at, std::move(buffer));
  }

  const size_t maxBytes_;
  std::mutex mutex_;
  std::vector<std::vector<T>> kept_;  ///< by capacity, ascending
  size_t bytes_ = 0;
  size_t lent_ = 0;           ///< bytes taken and not given back (within maxBytes_)
  size_t releasedLevel_ = 0;  ///< bytes kept after the last release
};

BufferCache<StoredEvent>& eventBuffers() {
  static auto* cache = new BufferCache<StoredEvent>(96 << 20);  // outlives every track
  return *cache;
}

BufferCache<uint64_t>& poolBuffers() {
  static auto* cache = new BufferCache<uint64_t>(24 << 20);
  return *cache;
}

}  // namespace

KeptBuffers keptBuffers() {
  KeptBuffers result;
  std::tie(result.eventBuffers, result.eventBytes) = eventBuffers().kept();
  std::tie(result.poolBuffers, result.poolBytes) = poolBuffers().kept();
  return result;
}

TrackContent& TrackContent::operator=(TrackContent&& other) noexcept {
  if (this != &other) {
    eventBuffers().release(events);
    poolBuffers().release(pool);
    events = std::move(other.events);
    pool = std::move(other.pool);
    garbageWords = other.garbageWords;
    nextSerial = other.nextSerial;
    lengthSet = other.lengthSet;
    loopInfo = other.loopInfo;
    offsetTime = other.offsetTime;
    mute = other.mute;
    solo = other.solo;
    automatedParameters = other.automatedParameters;
  }
  return *this;
}

TrackContent::~TrackContent() {
  eventBuffers().release(events);
  poolBuffers().release(pool);
}

void TrackContent::growEvents() {
  eventBuffers().grow(events, std::max<size_t>(events.size() + events.size() / 2, 256));
}

void TrackContent::growPool(size_t words) {
  poolBuffers().grow(pool, std::max<size_t>((pool.size() + words) * 2, 256));
}

void TrackContent::reserveEvents(size_t count, size_t poolWords) {
  if (events.capacity() < count && events.empty()) {
    events = eventBuffers().take(count);
    events.reserve(count);
  }
  if (poolWords && pool.capacity() < poolWords && pool.empty()) {
    pool = poolBuffers().take(poolWords);
    pool.reserve(poolWords);
  }
}

uint32_t TrackContent::takeSerial() {
  if (nextSerial == UINT32_MAX) {
    // Four billion insertions into one track: number the events afresh.
    nextSerial = 1;
    for (StoredEvent& event : events) event.serial = nextSerial++;
  }
  return nextSerial++;
}

const uint8_t* TrackContent::recordIn(const StoredEvent& event, const std::vector<uint64_t>& pool) {
  if (event.noRecord) return nullptr;
  if (!event.pooled) return event.inlineRecord;
  return reinterpret_cast<const uint8_t*>(pool.data() + event.offset);
}

uint8_t* TrackContent::record(StoredEvent& event) { return const_cast<uint8_t*>(recordIn(event, pool)); }

size_t TrackContent::add(double time, MusicEventType type, const void* data, uint32_t size) {
  StoredEvent event;
  event.time = time;
  event.serial = takeSerial();
  event.type = type;
  event.size = size;
  uint32_t keep = storedBytes(event);
  if (!data) {
    event.noRecord = 1;
  } else if (keep <= sizeof event.inlineRecord) {
    std::memcpy(event.inlineRecord, data, size);
  } else {
    event.pooled = 1;
    event.offset = uint32_t(pool.size());
    pool.resize(pool.size() + wordsFor(keep), 0);
    std::memcpy(pool.data() + event.offset, data, size);
  }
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
  if (events.size() == events.capacity()) growEvents();
  StoredEvent& event = events.emplace_back(time, nextSerial++, type, size);
  if (keep <= sizeof event.inlineRecord) return event.inlineRecord;
  event.pooled = 1;
  event.offset = uint32_t(pool.size());
  uint32_t words = wordsFor(keep);
  if (pool.capacity() - pool.size() < words) growPool(words);
  pool.insert(pool.end(), words, 0);
  return reinterpret_cast<uint8_t*>(pool.data() + event.offset);
}

void TrackContent::finishLoad() {
  auto earlier = [](const StoredEvent& a, const StoredEvent& b) { return a.time < b.time; };
  if (!std::is_sorted(events.begin(), events.end(), earlier)) {
    std::stable_sort(events.begin(), events.end(), earlier);
    nextSerial = 1;
    for (StoredEvent& event : events) event.serial = nextSerial++;
  }
}

void TrackContent::erase(size_t first, size_t last) {
  if (first >= last) return;
  for (size_t i = first; i < last; ++i) {
    if (events[i].pooled) garbageWords += wordsFor(storedBytes(events[i]));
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
  if (garbageWords == 0 || garbageWords * 2 < pool.size()) return;
  std::vector<uint64_t> fresh;
  fresh.reserve(pool.size() - garbageWords);
  for (StoredEvent& event : events) {
    if (!event.pooled) continue;
    uint32_t words = wordsFor(storedBytes(event));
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

double TrackContent::eventEnd(const StoredEvent& event) const {
  double end = event.time;
  const uint8_t* data = record(event);
  if (!data) return end;
  float duration = 0;
  if (event.type == kMusicEventType_MIDINoteMessage && event.size >= sizeof(MIDINoteMessage)) {
    std::memcpy(&duration, data + offsetof(MIDINoteMessage, duration), sizeof duration);
  } else if (event.type == kMusicEventType_ExtendedNote && event.size >= sizeof(ExtendedNoteOnEvent)) {
    std::memcpy(&duration, data + offsetof(ExtendedNoteOnEvent, duration), sizeof duration);
  }
  if (duration > 0 && std::isfinite(duration)) end += double(duration);
  return end;
}

double TrackContent::eventsEnd() const {
  double end = 0;
  for (const StoredEvent& event : events) end = std::max(end, eventEnd(event));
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
    if (event.type != kMusicEventType_ExtendedTempo || event.noRecord ||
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
