#include "platform/music/StandardMIDIFile.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace platform::music {

// --- reader ------------------------------------------------------------------------------

namespace {

constexpr uint64_t kMaxVariableLength = 0x0FFFFFFF;

uint32_t readBig32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t readBig16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

/// Data bytes that follow a system common or real-time status in an escape packet.
int systemDataBytes(uint8_t status) {
  switch (status) {
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
  }
}

/// A record that begins with these three bytes (a MIDIChannelMessage's status and data, a
/// MIDINoteMessage's channel, key and velocity) as the word appendInline takes, the first lowest.
uint64_t recordWord(uint8_t first, uint8_t second, uint8_t third) {
  return first | uint32_t(second) << 8 | uint32_t(third) << 16;
}

/// A note-on waiting for its note-off, in the FIFO of its channel and key.
struct PendingNote {
  int32_t next;         ///< the next pending note of the same key, or the next free node
  uint32_t eventIndex;  ///< the note's event in the track its channel goes to
  uint64_t onTick;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size, MusicSequenceLoadFlags flags, LoadedSequence* out)
      : data_(data), size_(size), channelsToTracks_(flags & kMusicSequenceLoadSMF_ChannelsToTracks), out_(out) {
    head_.fill(-1);
    tail_.fill(-1);
    keyChunk_.fill(-1);
  }

  OSStatus read();

 private:
  static constexpr size_t kOtherTrack = 16;  // with channels to tracks: everything but channel events

  OSStatus readChunk(size_t begin, size_t end, uint32_t chunkIndex);
  bool readVariable(size_t& p, size_t end, uint64_t* value) const;
  /// Where the chunk being read puts channel events of `channel`.
  TrackContent& channelTrack(uint8_t channel) { return *channelTracks_[channel]; }
  /// Where the chunk being read puts meta, system-exclusive and system events.
  TrackContent& otherTrack() {
    if (tempoChunk_) return out_->tempo;
    return channelsToTracks_ ? split_[kOtherTrack] : *chunkTrack_;
  }
  void noteOn(double time, uint64_t tick, uint8_t channel, uint8_t note, uint8_t velocity);
  void noteOff(uint64_t tick, uint8_t channel, uint8_t note, uint8_t releaseVelocity);
  void closeOpenNotes(uint64_t endTick);
  void finishSplit();
  /// Whether the tempo chunk, just read, held channel events: they make a track of their own
  /// (with channels to tracks, they go to the tracks of their channels), so the file holds one
  /// track more than its chunks after the tempo chunk.
  bool tempoChunkHasChannelEvents() const {
    if (!channelsToTracks_) return !tempoChunkChannels_.events.empty();
    return std::any_of(split_.begin(), split_.begin() + kOtherTrack,
                       [](const TrackContent& track) { return !track.events.empty(); });
  }
  void pairAgain(TrackContent& track, size_t channel);
  double beats(uint64_t tick) const { return double(tick) / division_; }
  /// The tick nearest to a time in beats, as the writer rounds it at the file's division.
  uint64_t tickAt(double time) const { return uint64_t(time * division_ + 0.5); }
  bool countEvent() { return ++events_ <= kMusicSequenceFileMaxEvents; }
  bool countData(uint64_t length) { return (dataBytes_ += length) <= kMusicSequenceFileMaxDataBytes; }

  const uint8_t* data_;
  size_t size_;
  bool channelsToTracks_;
  LoadedSequence* out_;

  uint16_t format_ = 0;
  double division_ = 480;
  size_t events_ = 0;
  uint64_t dataBytes_ = 0;
  uint64_t maxEndTick_ = 0;

  // Destinations of the chunk being read.
  TrackContent* chunkTrack_ = nullptr;  // this chunk's own track (one track per chunk)
  bool tempoChunk_ = false;             // format 1, first chunk
  std::array<TrackContent*, 16> channelTracks_{};

  // The tempo chunk's channel events (one track per chunk), kept in a track of their own.
  TrackContent tempoChunkChannels_;

  // With channels to tracks: one track per channel and the track of the other events.
  std::array<TrackContent, kOtherTrack + 1> split_;

  // Note pairing: one FIFO per channel and key, linked through `pending_`. Only the keys in
  // `usedKeys_` have pending notes; the rest of head_ and tail_ stay -1 between chunks.
  std::array<int32_t, 16 * 128> head_;
  std::array<int32_t, 16 * 128> tail_;
  std::vector<uint16_t> usedKeys_;
  std::vector<PendingNote> pending_;
  int32_t freeNode_ = -1;  // nodes of ended notes, for reuse

  // With channels to tracks: the chunk of each channel and key's last note-on, and the keys
  // whose notes came from more than one chunk.
  int32_t chunkIndex_ = 0;
  std::array<int32_t, 16 * 128> keyChunk_;
  std::array<bool, 16 * 128> mixedKeys_{};
  bool anyMixedKey_ = false;
};

bool Reader::readVariable(size_t& p, size_t end, uint64_t* value) const {
  uint64_t result = 0;
  for (int i = 0; i < 4; ++i) {
    if (p >= end) return false;
    uint8_t byte = data_[p++];
    result = (result << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) {
      *value = result;
      return true;
    }
  }
  return false;  // a fifth byte would follow
}

void Reader::noteOn(double time, uint64_t tick, uint8_t channel, uint8_t note, uint8_t velocity) {
  TrackContent& track = channelTrack(channel);
  auto index = uint32_t(track.events.size());
  // A MIDINoteMessage of no release velocity and no duration yet.
  track.appendInline(time, kMusicEventType_MIDINoteMessage, recordWord(channel, note, velocity),
                     sizeof(MIDINoteMessage));
  int32_t node = freeNode_;
  if (node >= 0) {
    freeNode_ = pending_[size_t(node)].next;
    pending_[size_t(node)] = PendingNote{-1, index, tick};
  } else {
    node = int32_t(pending_.size());
    pending_.push_back(PendingNote{-1, index, tick});
  }
  size_t key = size_t(channel) * 128 + note;
  if (channelsToTracks_ && keyChunk_[key] != chunkIndex_) {
    // A key with notes from more than one chunk: its notes pair again once all are read.
    if (keyChunk_[key] >= 0) mixedKeys_[key] = anyMixedKey_ = true;
    keyChunk_[key] = chunkIndex_;
  }
  if (head_[key] < 0) {
    if (tail_[key] == -1) usedKeys_.push_back(uint16_t(key));
    head_[key] = node;
  } else {
    pending_[size_t(tail_[key])].next = node;
  }
  tail_[key] = node;
}

void Reader::noteOff(uint64_t tick, uint8_t channel, uint8_t note, uint8_t releaseVelocity) {
  size_t key = size_t(channel) * 128 + note;
  int32_t node = head_[key];
  if (node < 0) return;  // an off without an on: nothing to end
  PendingNote& pending = pending_[size_t(node)];
  head_[key] = pending.next;
  // An emptied queue keeps a tail of -2, so that its key is listed only once.
  if (pending.next < 0) tail_[key] = -2;
  uint8_t* record = channelTrack(channel).events[pending.eventIndex].inlineRecord;  // notes are kept inline
  float duration = float(beats(tick - pending.onTick));
  std::memcpy(record + offsetof(MIDINoteMessage, duration), &duration, sizeof duration);
  record[offsetof(MIDINoteMessage, releaseVelocity)] = releaseVelocity;
  pending.next = freeNode_;
  freeNode_ = node;
}

void Reader::closeOpenNotes(uint64_t endTick) {
  for (uint16_t key : usedKeys_) {
    while (head_[key] >= 0) noteOff(endTick, uint8_t(key / 128), uint8_t(key % 128), 0);
    tail_[key] = -1;
  }
  usedKeys_.clear();
  pending_.clear();
  freeNode_ = -1;
}

// Flattened: the per-event calls (store appends, note pairing) are inlined into this loop,
// which is the reader's cost.
[[gnu::flatten]] OSStatus Reader::readChunk(size_t p, size_t end, uint32_t chunkIndex) {
  tempoChunk_ = format_ == 1 && chunkIndex == 0;
  chunkIndex_ = int32_t(chunkIndex);
  chunkTrack_ = nullptr;
  if (!tempoChunk_ && !channelsToTracks_) {
    out_->tracks.emplace_back();
    chunkTrack_ = &out_->tracks.back();
    // Real tracks take five bytes or more per stored event (a note's on and off make one);
    // denser ones grow the track once or twice.
    chunkTrack_->reserveEvents((end - p) / 5, 0);
  }
  for (size_t channel = 0; channel < channelTracks_.size(); ++channel) {
    channelTracks_[channel] = channelsToTracks_ ? &split_[channel] : tempoChunk_ ? &tempoChunkChannels_ : chunkTrack_;
  }

  uint64_t tick = 0;
  double now = 0;  // beats(tick), computed when the tick moves
  uint8_t running = 0;
  bool ended = false;
  while (p < end) {
    if (data_[p] < 0x80) {  // most delta times take one byte, and most of them are 0
      if (uint8_t delta = data_[p++]) {
        tick += delta;
        now = beats(tick);
      }
    } else {
      uint64_t delta;
      if (!readVariable(p, end, &delta)) return kMusicSequenceFileErr_Malformed;
      tick += delta;
      now = beats(tick);
    }
    if (p >= end) return kMusicSequenceFileErr_Malformed;
    uint8_t status = data_[p];
    if (status < 0xF0) {
      if (status & 0x80) {
        running = status;
        ++p;
      } else if (!running) {
        return kMusicSequenceFileErr_Malformed;
      }
      const uint8_t kind = running & 0xF0;
      const uint8_t channel = running & 0x0F;
      if (kind == 0xC0 || kind == 0xD0) {  // one data byte
        if (p >= end || data_[p] & 0x80) return kMusicSequenceFileErr_Malformed;
        if (!countEvent()) return kMusicSequenceFileErr_TooLarge;
        channelTrack(channel).appendInline(now, kMusicEventType_MIDIChannelMessage, recordWord(running, data_[p++], 0),
                                           sizeof(MIDIChannelMessage));
        continue;
      }
      if (end - p < 2) return kMusicSequenceFileErr_Malformed;
      const uint8_t data1 = data_[p];
      const uint8_t data2 = data_[p + 1];
      if ((data1 | data2) & 0x80) return kMusicSequenceFileErr_Malformed;
      p += 2;
      if (kind == 0x80 || (kind == 0x90 && data2 == 0)) {
        noteOff(tick, channel, data1, kind == 0x80 ? data2 : 0);
        continue;
      }
      if (!countEvent()) return kMusicSequenceFileErr_TooLarge;
      if (kind == 0x90) {
        noteOn(now, tick, channel, data1, data2);
      } else {
        channelTrack(channel).appendInline(now, kMusicEventType_MIDIChannelMessage,
                                           recordWord(running, data1, data2), sizeof(MIDIChannelMessage));
      }
      continue;
    }
    // Meta, system-exclusive and bare system events.
    ++p;
    if (status == 0xFF) {
      if (p >= end) return kMusicSequenceFileErr_Malformed;
      uint8_t type = data_[p++];
      uint64_t length;
      if (!readVariable(p, end, &length) || length > end - p) return kMusicSequenceFileErr_Malformed;
      const uint8_t* payload = data_ + p;
      p += length;
      if (type == 0x2F) {
        ended = true;
        break;
      }
      if (!countEvent() || !countData(length)) return kMusicSequenceFileErr_TooLarge;
      uint32_t microseconds = length == 3 ? (uint32_t(payload[0]) << 16) | (payload[1] << 8) | payload[2] : 0;
      if (type == 0x51 && microseconds > 0) {
        ExtendedTempoEvent tempo{60000000.0 / microseconds};
        std::memcpy(out_->tempo.appendSpace(now, kMusicEventType_ExtendedTempo, sizeof tempo), &tempo,
                    sizeof tempo);
        continue;
      }
      uint32_t size = uint32_t(offsetof(MIDIMetaEvent, data) + length);
      uint8_t* record = otherTrack().appendSpace(now, kMusicEventType_Meta, size);
      record[0] = type;
      uint32_t length32 = uint32_t(length);
      std::memcpy(record + offsetof(MIDIMetaEvent, dataLength), &length32, sizeof length32);
      if (length) std::memcpy(record + offsetof(MIDIMetaEvent, data), payload, length);
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      uint64_t length;
      if (!readVariable(p, end, &length) || length > end - p) return kMusicSequenceFileErr_Malformed;
      const uint8_t* payload = data_ + p;
      p += length;
      if (!countEvent() || !countData(length)) return kMusicSequenceFileErr_TooLarge;
      // An escape packet of exactly one system common or real-time message is that message.
      if (status == 0xF7 && length >= 1 && payload[0] >= 0xF1 && length == 1u + systemDataBytes(payload[0]) &&
          std::all_of(payload + 1, payload + length, [](uint8_t b) { return b < 0x80; })) {
        MIDIChannelMessage message{payload[0], length > 1 ? payload[1] : uint8_t(0),
                                   length > 2 ? payload[2] : uint8_t(0), 0};
        std::memcpy(otherTrack().appendSpace(now, kMusicEventType_MIDIChannelMessage, sizeof message),
                    &message, sizeof message);
        continue;
      }
      uint32_t dataLength = uint32_t(length) + (status == 0xF0 ? 1 : 0);
      uint8_t* record = otherTrack().appendSpace(now, kMusicEventType_MIDIRawData,
                                                 uint32_t(offsetof(MIDIRawData, data)) + dataLength);
      std::memcpy(record, &dataLength, sizeof dataLength);
      uint8_t* bytes = record + offsetof(MIDIRawData, data);
      if (status == 0xF0) *bytes++ = 0xF0;
      if (length) std::memcpy(bytes, payload, length);
      continue;
    }
    // A bare system common or real-time message cannot stand in a track: it is skipped with
    // the data bytes that belong to it, as players do.
    for (int i = systemDataBytes(status); i > 0 && p < end && data_[p] < 0x80; --i) ++p;
    ++out_->skippedSystemMessages;
  }
  if (!ended) return kMusicSequenceFileErr_Malformed;
  closeOpenNotes(tick);
  maxEndTick_ = std::max(maxEndTick_, tick);
  double length = beats(tick);
  if (chunkTrack_) chunkTrack_->lengthSet = length;
  if (tempoChunk_) {
    out_->tempo.lengthSet = length;
    tempoChunkChannels_.lengthSet = length;
  }
  return noErr;
}

/// Notes of one channel and key that came from different chunks meet in one track, where a
/// later note may end before an earlier one. Read back as one chunk, the first note-off ends
/// the first note: so they pair here by that rule already, each note taking the next of their
/// note-offs (with its release velocity) in time order, and the track reads back as it is.
void Reader::pairAgain(TrackContent& track, size_t channel) {
  constexpr size_t kKey = offsetof(MIDINoteMessage, note);
  constexpr size_t kRelease = offsetof(MIDINoteMessage, releaseVelocity);
  constexpr size_t kDuration = offsetof(MIDINoteMessage, duration);
  std::vector<uint32_t> notes;  // by key, then in track order (time, then as read)
  for (size_t i = 0; i < track.events.size(); ++i) {
    const StoredEvent& event = track.events[i];
    if (event.type == kMusicEventType_MIDINoteMessage && mixedKeys_[channel * 128 + event.inlineRecord[kKey]]) {
      notes.push_back(uint32_t(i));
    }
  }
  std::stable_sort(notes.begin(), notes.end(), [&](uint32_t a, uint32_t b) {
    const StoredEvent& x = track.events[a];
    const StoredEvent& y = track.events[b];
    if (x.inlineRecord[kKey] != y.inlineRecord[kKey]) return x.inlineRecord[kKey] < y.inlineRecord[kKey];
    return x.time < y.time;
  });
  struct End {
    uint64_t tick;
    uint8_t release;
    uint32_t note;  ///< the note it ended when read
  };
  std::vector<End> ends;
  for (size_t first = 0; first < notes.size();) {
    const uint8_t key = track.events[notes[first]].inlineRecord[kKey];
    size_t last = first;
    ends.clear();
    for (; last < notes.size() && track.events[notes[last]].inlineRecord[kKey] == key; ++last) {
      const StoredEvent& event = track.events[notes[last]];
      float duration;
      std::memcpy(&duration, event.inlineRecord + kDuration, sizeof duration);
      ends.push_back(End{tickAt(event.time + double(duration)), event.inlineRecord[kRelease], notes[last]});
    }
    std::stable_sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.tick < b.tick; });
    for (size_t k = 0; k < ends.size(); ++k) {
      StoredEvent& event = track.events[notes[first + k]];
      if (ends[k].note == notes[first + k]) continue;  // its own end: left as read
      const uint64_t onTick = tickAt(event.time);
      const float duration = float(beats(std::max(ends[k].tick, onTick) - onTick));
      std::memcpy(event.inlineRecord + kDuration, &duration, sizeof duration);
      event.inlineRecord[kRelease] = ends[k].release;
    }
    first = last;
  }
}

/// With channels to tracks: one track per MIDI channel that has events (ascending), then the
/// track of the other events, always there; every track is as long as the song. Events keep
/// their chunk order at equal times: the chunks were read in order and the sort is stable.
void Reader::finishSplit() {
  double songEnd = beats(maxEndTick_);
  for (size_t i = 0; i < split_.size(); ++i) {
    if (split_[i].events.empty() && i != kOtherTrack) continue;
    if (anyMixedKey_ && i < kOtherTrack) pairAgain(split_[i], i);
    split_[i].lengthSet = songEnd;
    out_->tracks.push_back(std::move(split_[i]));
  }
}

OSStatus Reader::read() {
  if (size_ > kMusicSequenceFileMaxBytes) return kMusicSequenceFileErr_TooLarge;
  if (size_ < 14 || std::memcmp(data_, "MThd", 4) != 0) return kMusicSequenceFileErr_Malformed;
  uint32_t headerLength = readBig32(data_ + 4);
  if (headerLength < 6 || headerLength > size_ - 8) return kMusicSequenceFileErr_Malformed;
  format_ = readBig16(data_ + 8);
  uint16_t trackCount = readBig16(data_ + 10);
  uint16_t division = readBig16(data_ + 12);
  if (format_ > 2) return kMusicSequenceFileErr_Unsupported;
  if (division & 0x8000) return kMusicSequenceFileErr_Unsupported;  // SMPTE time
  if (division == 0) return kMusicSequenceFileErr_Malformed;
  // In format 1 the first chunk is the tempo chunk, as in what the writer writes.
  if (trackCount > kMusicSequenceFileMaxTracks + (format_ == 1 ? 1 : 0)) return kMusicSequenceFileErr_TooLarge;
  division_ = division;
  if (!channelsToTracks_) out_->tracks.reserve(trackCount);

  size_t p = 8 + size_t(headerLength);
  uint32_t found = 0;
  while (found < trackCount) {
    if (size_ - p < 8) return kMusicSequenceFileErr_Malformed;
    uint32_t length = readBig32(data_ + p + 4);
    bool isTrack = std::memcmp(data_ + p, "MTrk", 4) == 0;
    p += 8;
    if (length > size_ - p) return kMusicSequenceFileErr_Malformed;
    if (isTrack) {
      if (OSStatus status = readChunk(p, p + length, found)) return status;
      if (tempoChunk_ && trackCount > kMusicSequenceFileMaxTracks && tempoChunkHasChannelEvents()) {
        return kMusicSequenceFileErr_TooLarge;
      }
      ++found;
    }
    p += length;
  }

  if (format_ != 1) out_->tempo.lengthSet = beats(maxEndTick_);
  if (channelsToTracks_) {
    finishSplit();
  } else if (!tempoChunkChannels_.events.empty()) {
    out_->tracks.insert(out_->tracks.begin(), std::move(tempoChunkChannels_));
  }
  out_->tempo.finishLoad();
  for (auto& track : out_->tracks) track.finishLoad();
  return noErr;
}

}  // namespace

OSStatus readStandardMIDIFile(const uint8_t* data, size_t size, MusicSequenceLoadFlags flags, LoadedSequence* out) {
  if (!out || (!data && size)) return paramErr;
  *out = LoadedSequence{};
  if (!data) return kMusicSequenceFileErr_Malformed;
  Reader reader(data, size, flags, out);
  OSStatus status = reader.read();
  if (status != noErr) *out = LoadedSequence{};
  return status;
}

// --- writer ------------------------------------------------------------------------------

namespace {

constexpr uint64_t kNoTick = UINT64_MAX;

/// A note-off waiting to be written.
struct PendingOff {
  uint64_t tick;
  uint32_t order;  ///< in the heap of early offs: the order in which they joined it
  /// The exponent field of the note's float duration: the weight of its last digit, which
  /// tells how far the off may move (see Writer::slack).
  uint8_t exponent;
  uint8_t status;
  uint8_t note;
  uint8_t velocity;
};
static_assert(sizeof(PendingOff) == 16);

/// Whether `a` is written after `b`, both in the heap of early offs: by tick, then in the order
/// of their notes.
bool writtenAfter(const PendingOff& a, const PendingOff& b) {
  return a.tick != b.tick ? a.tick > b.tick : a.order > b.order;
}

/// Writes into a byte vector through a cursor; `room(n)` makes space for n more bytes.
class Writer {
 public:
  Writer(int16_t resolution, std::vector<uint8_t>& out) : resolution_(resolution), out_(out) {}

  void writeHeader(uint16_t trackCount);
  OSStatus writeTrack(const TrackContent& content);
  /// Cuts the vector to what was written.
  void finish() { out_.resize(used_); }

 private:
  uint8_t* room(size_t count) {
    if (out_.size() - used_ < count) out_.resize(std::max(out_.size() * 2, used_ + count + 4096));
    return out_.data() + used_;
  }
  void advance(const uint8_t* cursor) { used_ = size_t(cursor - out_.data()); }
  bool tickOf(double beats, uint64_t* tick) const;
  /// Writes the delta time to `tick` at the cursor; false when it needs more than 4 bytes.
  bool delta(uint8_t*& cursor, uint64_t tick) {
    if (tick >= lastTick_ && tick - lastTick_ < 0x80) {  // most delta times take one byte
      *cursor++ = uint8_t(tick - lastTick_);
      lastTick_ = tick;
      return true;
    }
    return longDelta(cursor, tick);
  }
  bool longDelta(uint8_t*& cursor, uint64_t tick);
  static void variable(uint8_t*& cursor, uint64_t value);
  bool writeEvent(const TrackContent& content, const StoredEvent& event, uint64_t tick);

  // Note-offs not yet written, written by tick and then in the order of their notes. Notes
  // mostly end in the order they begin: an off that ends no earlier than the last one of the
  // run joins it at its end (the run is read from runHead_ on, and emptied when read to its
  // end); one that ends earlier goes to a heap. An off of the run came before any off of the
  // heap at the same tick: it joined the heap because the run held a later one then, and the
  // run was not emptied since, as that later one is still to be written.
  void resetOffs();
  /// The off written next, or null.
  const PendingOff* nextOff() const {
    if (runHead_ == run_.size()) return early_.empty() ? nullptr : &early_.front();
    if (early_.empty() || early_.front().tick >= run_[runHead_].tick) return &run_[runHead_];
    return &early_.front();
  }
  /// Removes `next`, what nextOff() gave, and returns it.
  PendingOff takeOff(const PendingOff* next) {
    if (next == run_.data() + runHead_) {
      ++runHead_;
      return *next;
    }
    return takeEarlyOff();
  }
  PendingOff takeEarlyOff();
  void pushOff(const PendingOff& off) {
    if (run_.empty()) {
      dueTick_ = std::min(dueTick_, off.tick);
    } else if (off.tick < run_.back().tick) {
      pushEarlyOff(off);
      return;
    }  // else the run's first off is due no later
    run_.push_back(off);
  }
  void pushEarlyOff(PendingOff off);
  /// Writes the offs up to `upTo`, the tick of what comes next (kNoTick: the track's end).
  bool flushOffs(uint64_t upTo);
  /// Where an off is written: at its tick, unless that leaves a gap that a delta time cannot
  /// span (placeFarOff).
  uint64_t placeOff(const PendingOff& off, uint64_t next) const {
    if (off.tick <= lastTick_ + kMaxVariableLength && (next == kNoTick || next - off.tick <= kMaxVariableLength)) {
      return off.tick;
    }
    return placeFarOff(off, next);
  }
  uint64_t placeFarOff(const PendingOff& off, uint64_t next) const;
  bool bridgeGap(uint64_t upTo);
  uint32_t slack(const PendingOff& off) const;
  uint64_t earliest(const PendingOff& off) const { return off.tick - std::min<uint64_t>(slack(off), off.tick); }
  bool writeOff(const PendingOff& off, uint64_t tick) {
    uint8_t* cursor = room(8);
    if (!delta(cursor, tick)) return false;
    *cursor++ = off.status;
    *cursor++ = off.note;
    *cursor++ = off.velocity;
    advance(cursor);
    return true;
  }

  int16_t resolution_;
  std::vector<uint8_t>& out_;
  size_t used_ = 0;
  uint64_t lastTick_ = 0;
  uint64_t endTick_ = 0;
  std::vector<PendingOff> run_;
  size_t runHead_ = 0;
  std::vector<PendingOff> early_;  // a heap, the off written first at its front
  uint64_t dueTick_ = kNoTick;     // the tick of the off written next
  // Offs that joined the heap in this track. A chunk of 2^32 notes or more cannot be written
  // (its length would not fit its 32 bits), so the count may wrap only in a track that fails.
  uint32_t earlyCount_ = 0;
};

bool Writer::tickOf(double beats, uint64_t* tick) const {
  double ticks = beats * resolution_ + 0.5;
  if (!(ticks >= 0) || ticks > 9.0e15) return false;
  *tick = uint64_t(ticks);  // rounds to the nearest tick
  return true;
}

void Writer::variable(uint8_t*& cursor, uint64_t value) {
  if (value < 0x80) {
    *cursor++ = uint8_t(value);
    return;
  }
  uint8_t buffer[5];
  int n = 0;
  buffer[n++] = uint8_t(value & 0x7F);
  while (value >>= 7) buffer[n++] = uint8_t(0x80 | (value & 0x7F));
  while (n > 0) *cursor++ = buffer[--n];
}

/// A delta time of more than one byte, or to a tick before the last one written (0).
bool Writer::longDelta(uint8_t*& cursor, uint64_t tick) {
  uint64_t step = tick > lastTick_ ? tick - lastTick_ : 0;
  if (step < 0x80) {
    *cursor++ = uint8_t(step);
    lastTick_ += step;
    return true;
  }
  if (step > kMaxVariableLength) return false;
  variable(cursor, step);
  lastTick_ = std::max(lastTick_, tick);
  return true;
}

void Writer::resetOffs() {
  run_.clear();
  runHead_ = 0;
  early_.clear();
  dueTick_ = kNoTick;
  earlyCount_ = 0;
}

PendingOff Writer::takeEarlyOff() {
  std::pop_heap(early_.begin(), early_.end(), writtenAfter);
  const PendingOff off = early_.back();
  early_.pop_back();
  return off;
}

void Writer::pushEarlyOff(PendingOff off) {
  off.order = earlyCount_++;
  dueTick_ = std::min(dueTick_, off.tick);
  early_.push_back(off);
  std::push_heap(early_.begin(), early_.end(), writtenAfter);
}

/// Ticks an off may move either way: a note's float duration tells where a long note ends
/// only to within half its last digit (a float's next value lies 2^(e - 150) above it, e its
/// exponent field, or 2^-149 where e is 0).
uint32_t Writer::slack(const PendingOff& off) const {
  const double half = std::ldexp(double(resolution_), std::max(int(off.exponent), 1) - 151);
  return uint32_t(std::min(std::ceil(half), 1.0e9));
}

/// An off whose tick is beyond a delta time's reach from the event before it, or which leaves
/// the gap to `next`, the tick written after it, beyond that reach: it moves as far as its
/// slack lets it, which mends the gaps that its rounding made.
uint64_t Writer::placeFarOff(const PendingOff& off, uint64_t next) const {
  const uint64_t reach = lastTick_ + kMaxVariableLength;
  if (off.tick > reach) return std::max(reach, earliest(off));
  return std::max(off.tick, std::min({off.tick + slack(off), next - kMaxVariableLength, reach}));
}

/// What comes next lies beyond a delta time's reach: the next off bridges the gap if its
/// slack lets it stand before it.
bool Writer::bridgeGap(uint64_t upTo) {
  const PendingOff* next = nextOff();
  if (!next || earliest(*next) > upTo) return true;
  const PendingOff off = takeOff(next);
  return writeOff(off, std::max(earliest(off), upTo - kMaxVariableLength));
}

bool Writer::flushOffs(uint64_t upTo) {
  for (const PendingOff* next = nextOff(); next && next->tick <= upTo;) {
    const PendingOff off = takeOff(next);
    next = nextOff();
    if (!writeOff(off, placeOff(off, next && next->tick <= upTo ? next->tick : upTo))) return false;
  }
  if (upTo > lastTick_ + kMaxVariableLength && upTo != kNoTick && !bridgeGap(upTo)) return false;
  if (runHead_ == run_.size()) {
    run_.clear();
    runHead_ = 0;
  } else if (runHead_ > 1024 && runHead_ * 2 > run_.size()) {
    run_.erase(run_.begin(), run_.begin() + std::ptrdiff_t(runHead_));
    runHead_ = 0;
  }
  const PendingOff* next = nextOff();
  dueTick_ = next ? next->tick : kNoTick;
  return true;
}

void Writer::writeHeader(uint16_t trackCount) {
  const uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, uint8_t(trackCount >> 8), uint8_t(trackCount),
                            uint8_t(uint16_t(resolution_) >> 8), uint8_t(resolution_)};
  uint8_t* cursor = room(sizeof header);
  std::memcpy(cursor, header, sizeof header);
  advance(cursor + sizeof header);
}

bool Writer::writeEvent(const TrackContent& content, const StoredEvent& event, uint64_t tick) {
  const uint8_t* r = content.record(event);
  if (!r) return true;
  switch (event.type) {
    case kMusicEventType_MIDINoteMessage: {
      if (event.size < sizeof(MIDINoteMessage)) return true;
      MIDINoteMessage m;
      std::memcpy(&m, r, sizeof m);
      uint64_t offTick;
      float duration = std::isfinite(m.duration) ? std::max(m.duration, 0.0f) : 0.0f;
      if (!tickOf(event.time + double(duration), &offTick)) return false;
      endTick_ = std::max(endTick_, offTick);
      // A note-on of velocity 0 would read as a note-off and end another note: not written.
      if ((m.velocity & 0x7F) == 0) return true;
      uint8_t channel = m.channel & 0x0F;
      uint8_t note = m.note & 0x7F;
      uint32_t durationBits;  // its exponent field follows the sign bit (set only for -0)
      std::memcpy(&durationBits, &duration, sizeof durationBits);
      const PendingOff off{offTick, 0, uint8_t(durationBits >> 23), uint8_t(0x80 | channel), note,
                           uint8_t(m.releaseVelocity & 0x7F)};
      uint8_t* cursor = room(16);
      if (!delta(cursor, tick)) return false;
      *cursor++ = uint8_t(0x90 | channel);
      *cursor++ = note;
      *cursor++ = m.velocity & 0x7F;
      if (offTick <= tick) {  // a note without length ends right after it begins
        *cursor++ = 0;
        *cursor++ = off.status;
        *cursor++ = off.note;
        *cursor++ = off.velocity;
      } else {
        pushOff(off);
      }
      advance(cursor);
      return true;
    }
    case kMusicEventType_MIDIChannelMessage: {
      if (event.size < sizeof(MIDIChannelMessage)) return true;
      MIDIChannelMessage m;
      std::memcpy(&m, r, sizeof m);
      if (m.status < 0x80 || m.status == 0xF0) return true;  // no message to write
      uint8_t* cursor = room(16);
      if (!delta(cursor, tick)) return false;
      if (m.status >= 0xF1) {
        // System messages travel in an escape packet: bare, 0xFF would read as a meta event.
        int count = systemDataBytes(m.status);
        *cursor++ = 0xF7;
        *cursor++ = uint8_t(1 + count);
        *cursor++ = m.status;
        if (count > 0) *cursor++ = m.data1 & 0x7F;
        if (count > 1) *cursor++ = m.data2 & 0x7F;
      } else {
        uint8_t kind = m.status & 0xF0;
        *cursor++ = m.status;
        *cursor++ = m.data1 & 0x7F;
        if (kind != 0xC0 && kind != 0xD0) *cursor++ = m.data2 & 0x7F;
      }
      advance(cursor);
      return true;
    }
    case kMusicEventType_ExtendedTempo: {
      if (event.size < sizeof(ExtendedTempoEvent)) return true;
      double bpm;
      std::memcpy(&bpm, r, sizeof bpm);
      if (!(bpm > 0) || !std::isfinite(bpm)) return true;
      double micro = std::round(60000000.0 / bpm);
      uint32_t value = uint32_t(std::clamp(micro, 1.0, double(0xFFFFFF)));
      uint8_t* cursor = room(16);
      if (!delta(cursor, tick)) return false;
      const uint8_t tempo[] = {0xFF, 0x51, 0x03, uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
      std::memcpy(cursor, tempo, sizeof tempo);
      advance(cursor + sizeof tempo);
      return true;
    }
    case kMusicEventType_Meta: {
      if (event.size < offsetof(MIDIMetaEvent, data)) return true;
      uint32_t length;
      std::memcpy(&length, r + offsetof(MIDIMetaEvent, dataLength), sizeof length);
      if (r[0] == 0x2F) return true;  // the end of the track is written once, at its end
      if (length > event.size - offsetof(MIDIMetaEvent, data) || length > kMaxVariableLength) return true;
      uint8_t* cursor = room(16 + size_t(length));
      if (!delta(cursor, tick)) return false;
      *cursor++ = 0xFF;
      *cursor++ = r[0];
      variable(cursor, length);
      if (length) std::memcpy(cursor, r + offsetof(MIDIMetaEvent, data), length);
      advance(cursor + length);
      return true;
    }
    case kMusicEventType_MIDIRawData: {
      if (event.size < offsetof(MIDIRawData, data)) return true;
      uint32_t length;
      std::memcpy(&length, r, sizeof length);
      if (length > event.size - offsetof(MIDIRawData, data) || length > kMaxVariableLength) return true;
      const uint8_t* data = r + offsetof(MIDIRawData, data);
      uint8_t* cursor = room(16 + size_t(length));
      if (!delta(cursor, tick)) return false;
      if (length > 0 && data[0] == 0xF0) {  // system exclusive: F0 <length> <bytes after F0>
        ++data;
        --length;
        *cursor++ = 0xF0;
      } else {  // anything else goes in an escape packet, an empty one (F7 00) included
        *cursor++ = 0xF7;
      }
      variable(cursor, length);
      if (length) std::memcpy(cursor, data, length);
      advance(cursor + length);
      return true;
    }
    default:
      return true;  // user, parameter, preset and extended-note events have no form in a file
  }
}

OSStatus Writer::writeTrack(const TrackContent& content) {
  size_t start = used_;
  const uint8_t chunk[] = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
  std::memcpy(room(sizeof chunk), chunk, sizeof chunk);
  used_ += sizeof chunk;
  lastTick_ = 0;
  resetOffs();
  // The end grows to the end of every event, as the length property does.
  if (!tickOf(content.lengthSet, &endTick_)) return paramErr;
  for (const StoredEvent& event : content.events) {
    uint64_t tick;
    if (!tickOf(event.time, &tick)) return paramErr;
    // Offs are due, or what comes next lies beyond a delta time's reach (an off may bridge it).
    if ((tick >= dueTick_ || tick > lastTick_ + kMaxVariableLength) && !flushOffs(tick)) return paramErr;
    if (!writeEvent(content, event, tick)) return paramErr;
    endTick_ = std::max(endTick_, tick);
    if (event.type == kMusicEventType_ExtendedNote) {
      uint64_t noteEnd;
      if (!tickOf(content.eventEnd(event), &noteEnd)) return paramErr;
      endTick_ = std::max(endTick_, noteEnd);
    }
  }
  if (!flushOffs(kNoTick)) return paramErr;
  // The end is a delta time from the last event: a track longer than that reaches (an empty
  // tempo track as long as the song, say) ends as far as it reaches.
  const uint64_t endTick = std::min(std::max(endTick_, lastTick_), lastTick_ + kMaxVariableLength);
  uint8_t* cursor = room(8);
  if (!delta(cursor, endTick)) return paramErr;
  *cursor++ = 0xFF;
  *cursor++ = 0x2F;
  *cursor++ = 0x00;
  advance(cursor);
  size_t length = used_ - start - 8;
  if (length > UINT32_MAX) return paramErr;
  for (int i = 0; i < 4; ++i) out_[start + 4 + size_t(i)] = uint8_t(length >> (24 - 8 * i));
  return noErr;
}

}  // namespace

OSStatus writeStandardMIDIFile(const Sequence& sequence, int16_t resolution, std::vector<uint8_t>* out) {
  if (!out || resolution <= 0) return paramErr;
  if (sequence.tracks.size() + 1 > 0xFFFF) return paramErr;
  // Write into the caller's buffer, whose memory is often ready from an earlier call.
  std::vector<uint8_t>& bytes = *out;
  size_t eventCount = sequence.tempoTrack->content.events.size();
  for (const auto& track : sequence.tracks) eventCount += track->content.events.size();
  bytes.resize(std::max(bytes.capacity(), 64 + 16 * (sequence.tracks.size() + 1) + eventCount * 8));
  Writer writer(resolution, bytes);
  writer.writeHeader(uint16_t(sequence.tracks.size() + 1));
  OSStatus status = writer.writeTrack(sequence.tempoTrack->content);
  for (size_t i = 0; status == noErr && i < sequence.tracks.size(); ++i) {
    status = writer.writeTrack(sequence.tracks[i]->content);
  }
  writer.finish();
  if (status != noErr) bytes.clear();
  return status;
}

}  // namespace platform::music
