#pragma once
// Inner model of the music sequences: the stored tracks and sequences and the registry that
// maps handle ids to them. Used by the operations, the Standard MIDI File reader and writer
// and the player; not part of the public interface.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/music/MusicRecords.hpp"
#include "platform/music/MusicSequence.hpp"

namespace platform::music {

/// Largest variable-length record (meta, raw data, user data) an add call takes.
inline constexpr uint32_t kMaxRecordBytes = 16u * 1024u * 1024u;

/// One stored event. Events are kept sorted by (time, serial); serials grow with each
/// insertion, so events at equal times stay in insertion order. Records of up to 8 bytes
/// (notes, channel messages, tempo) are kept in the event; longer ones in the track's pool.
struct StoredEvent {
  double time = 0;
  uint32_t serial = 0;
  MusicEventType type : 5 = 0;  ///< the event types are below 32
  uint32_t noRecord : 1 = 0;    ///< added without data: the iterator reports a null pointer
  uint32_t pooled : 1 = 0;      ///< the record lies in the track's pool, at `offset`
  uint32_t size : 25 = 0;       ///< record size reported by the iterator
  union {
    alignas(8) uint8_t inlineRecord[8] = {};  ///< a record of up to 8 bytes
    uint32_t offset;                          ///< start of a pooled record, in 8-byte words
  };

  StoredEvent() = default;
  /// An event without a record yet. Filling the fields together lets the compiler write their
  /// shared word once.
  StoredEvent(double time, uint32_t serial, MusicEventType type, uint32_t size)
      : time(time), serial(serial), type(type), noRecord(0), pooled(0), size(size) {}
};
static_assert(sizeof(StoredEvent) == 24);
static_assert(kMusicEventType_AUPreset < 32, "event types must fit the type field");
static_assert(kMaxRecordBytes + 64 < (1u << 25) && kMusicSequenceFileMaxDataBytes + 64 < (1u << 25),
              "record sizes must fit the size field");

/// The events and properties of one track.
struct TrackContent {
  std::vector<StoredEvent> events;
  std::vector<uint64_t> pool;  ///< records longer than 8 bytes, 8-byte aligned
  size_t garbageWords = 0;     ///< pool words of removed events
  uint32_t nextSerial = 1;

  double lengthSet = 0;  ///< the length last set (or read from a file's end of track)
  MusicTrackLoopInfo loopInfo{};
  double offsetTime = 0;
  bool mute = false;
  bool solo = false;
  bool automatedParameters = false;

  TrackContent() = default;
  TrackContent(TrackContent&& other) noexcept = default;
  TrackContent& operator=(TrackContent&& other) noexcept;
  ~TrackContent();

  /// Stores a copy of the `size` record bytes at `data` (null: no data) after the events at
  /// its time. Returns the index of the new event.
  size_t add(double time, MusicEventType type, const void* data, uint32_t size);
  /// Appends a zeroed record of `size` bytes without keeping the time order (file loading;
  /// `finishLoad` restores it) and returns its bytes, valid until the next append. Room is
  /// taken from released buffers where it can.
  uint8_t* appendSpace(double time, MusicEventType type, uint32_t size);
  /// As appendSpace for a record of `size` bytes (at most 8, kept in the event), given as a
  /// word whose lowest byte is the record's first: built in a register, not in memory.
  void appendInline(double time, MusicEventType type, uint64_t record, uint32_t size) {
    static_assert(std::endian::native == std::endian::little);
    if (events.size() == events.capacity()) growEvents();
    StoredEvent& event = events.emplace_back(time, nextSerial++, type, size);
    std::memcpy(event.inlineRecord, &record, sizeof record);
  }
  /// Sorts stably by time, numbering the events afresh when that moved any (after a load).
  void finishLoad();
  /// Reserves room for about `count` events, reusing released buffers where it can.
  void reserveEvents(size_t count, size_t poolWords);
  /// Record bytes of an event of this track (null for events without data).
  const uint8_t* record(const StoredEvent& event) const { return recordIn(event, pool); }
  uint8_t* record(StoredEvent& event);
  static const uint8_t* recordIn(const StoredEvent& event, const std::vector<uint64_t>& pool);
  /// A serial above every serial of the track.
  uint32_t takeSerial();
  /// Removes the events [first, last) of `events`.
  void erase(size_t first, size_t last);
  /// Index of the first event at or after `time`.
  size_t lowerBound(double time) const;
  /// The end of an event: its time, plus the duration for notes and extended notes.
  double eventEnd(const StoredEvent& event) const;
  /// The end of the last event: its time, plus the duration for notes.
  double eventsEnd() const;
  /// The track length property: max(lengthSet, eventsEnd()).
  double length() const { return std::max(lengthSet, eventsEnd()); }
  void compactIfWasteful();

 private:
  /// Makes room for half as many events again as the track holds, or for twice the pool's
  /// words and `words` more, from released buffers where it can.
  void growEvents();
  void growPool(size_t words);
};

/// The released track buffers that the store keeps for the next file load.
struct KeptBuffers {
  size_t eventBuffers = 0;
  size_t eventBytes = 0;
  size_t poolBuffers = 0;
  size_t poolBytes = 0;
};
KeptBuffers keptBuffers();

struct Sequence;

struct Track {
  uint64_t id = 0;
  Sequence* sequence = nullptr;
  uint64_t generation = 1;  ///< bumped by every change; iterators find their place again
  TrackContent content;

  void changed() { ++generation; }
};

struct Sequence {
  uint64_t id = 0;
  uint32_t references = 1;
  MusicSequenceType type = kMusicSequenceType_Beats;
  std::unique_ptr<Track> tempoTrack;
  std::vector<std::unique_ptr<Track>> tracks;
};

struct IteratorState {
  uint64_t trackId = 0;
  uint64_t generation = 0;
  size_t position = 0;
  bool pastEnd = true;
  double time = 0;       ///< key of the current event, to find it again after a change
  uint64_t serial = 0;
};

struct PlayerState {
  uint64_t sequenceId = 0;
  bool playing = false;
  bool prerolled = false;
  double startBeats = 0;        ///< position when started or set
  double startClockSeconds = 0;  ///< steady clock at the start
};

/// The registry of every live object. All access holds `mutex`.
struct Registry {
  std::mutex mutex;
  uint64_t nextId = 1;
  std::unordered_map<uint64_t, std::unique_ptr<Sequence>> sequences;
  std::unordered_map<uint64_t, Track*> tracks;
  std::unordered_map<uint64_t, IteratorState> iterators;
  std::unordered_map<uint64_t, PlayerState> players;

  uint64_t makeId() { return nextId++; }
  Sequence* sequence(uint64_t id);
  Track* track(uint64_t id);
  std::unique_ptr<Track> makeTrack(Sequence* owner);
  void forgetTrack(const Track& track) { tracks.erase(track.id); }
  /// Drops one reference; disposes the sequence with its last.
  void release(Sequence* sequence);
};

Registry& registry();

/// The object behind a handle, looked up under the registry lock, which it holds until the
/// operation that asked for it returns. It stands in for the object's pointer: null when the
/// look-up failed, with `status` saying why.
template <typename Object>
struct Locked {
  std::unique_lock<std::mutex> lock;
  Object* object = nullptr;
  OSStatus status = noErr;

  operator Object*() const { return object; }
  Object* operator->() const { return object; }
};

/// Seconds at `beats` with the tempo events of the tempo track (120 bpm before the first).
double secondsForBeats(const Sequence& sequence, double beats);
double beatsForSeconds(const Sequence& sequence, double seconds);

/// Returns the armed status when this call of `operation` is the one chosen to fail.
OSStatus injectedFault(const char* operation);

}  // namespace platform::music
