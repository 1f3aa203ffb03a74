// The sequencer: compiling a music sequence into per-track MIDI messages and a tempo map, the
// transport on the main thread, and the render-thread step that sends each slice's messages to
// the tracks' units (see AVAudioSequencer.hpp).
#include "platform/audio/AVAudioSequencer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/core/Format.hpp"
#include "platform/music/MusicStatus.hpp"

namespace platform {
namespace sequencer_detail {

constexpr double kDefaultSecondsPerBeat = 0.5;  // 120 bpm
// The bounds setRate clamps to.
constexpr float kMinimumRate = 1.0f / 64.0f;
constexpr float kMaximumRate = 64.0f;
// The MIDI All Notes Off controller number, sent by release() on each channel a track uses.
constexpr uint8_t kAllNotesOff = 123;

// One piece of constant tempo, from `beat` on.
struct TempoPoint {
  double beat;
  double seconds;
  double secondsPerBeat;
};

// Piecewise-constant tempo: points ascend in both beat and seconds, and each point's seconds value
// is derived from the point before it, so only appending in time order keeps the map consistent.
class TempoMap {
 public:
  TempoMap() : points_{{0.0, 0.0, kDefaultSecondsPerBeat}} {}

  void add(double beat, double bpm) {
    // Non-finite or negative beats and non-positive tempos are ignored.
    if (!std::isfinite(beat) || beat < 0 || !std::isfinite(bpm) || bpm <= 0) return;
    const TempoPoint& last = points_.back();
    if (beat < last.beat) return;  // tempo events arrive in time order
    const double spb = 60.0 / bpm;
    // A second tempo at the same beat replaces the first. With the default 0.5 s per beat, add(4,
    // 60) appends {4, 2.0, 1.0}.
    if (beat == last.beat) {
      points_.back().secondsPerBeat = spb;
    } else {
      points_.push_back({beat, last.seconds + (beat - last.beat) * last.secondsPerBeat, spb});
    }
  }

  double seconds(double beats) const {
    // Zero, negative and NaN beats map to 0, which also keeps it - 1 in range because the first
    // point is at beat 0.
    if (!(beats > 0)) return 0.0;
    // Finds the last point at or before the beat. With points {0, 0, 0.5} and {4, 2, 1.0},
    // seconds(6) = 2 + 2 * 1 = 4.
    auto it = std::upper_bound(points_.begin(), points_.end(), beats,
                               [](double b, const TempoPoint& p) { return b < p.beat; });
    const TempoPoint& p = *(it - 1);
    return p.seconds + (beats - p.beat) * p.secondsPerBeat;
  }

  // The inverse on the seconds column: with the same points, beats(4) = 4 + (4 - 2) / 1 = 6.
  double beats(double seconds) const {
    if (!(seconds > 0)) return 0.0;
    auto it = std::upper_bound(points_.begin(), points_.end(), seconds,
                               [](double s, const TempoPoint& p) { return s < p.seconds; });
    const TempoPoint& p = *(it - 1);
    return p.beat + (seconds - p.seconds) / p.secondsPerBeat;
  }

 private:
  std::vector<TempoPoint> points_;
};

// One short MIDI message at a position in beats.
struct Message {
  double beat;
  // 2 for program change and channel pressure, 3 otherwise; bytes past it are not sent.
  uint8_t length;
  uint8_t bytes[3];
};

struct CompiledTrack {
  std::vector<Message> messages;  // ordered by beat; at one beat note-offs come first
  uint16_t channels = 0;          // bit per channel the track uses
  // The track's length property, left at 0 when it cannot be read or is not positive.
  double lengthInBeats = 0;
};


bool isNoteOff(const Message& m) {
  const uint8_t kind = m.bytes[0] & 0xF0;
  // A note-on with velocity 0 counts as a note-off, as in MIDI.
  return kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0);
}

AudioError sequencerError(OSStatus status, const std::string& what) {
  return AudioError{status, what + ": " + osStatusDescription(status) + " (" + std::to_string(status) + ")"};
}

}  // namespace sequencer_detail

using namespace sequencer_detail;

// Built once per load and then only read; the main thread and every program share it.
struct SequencerContent {
  TempoMap tempo;
  std::vector<CompiledTrack> tracks;
};

namespace sequencer_detail {

// Calls `visit(time, type, data, size)` for each event of `track` that the iterator describes,
// from the first on; an iterator that cannot move on ends the walk.
template <typename Visit>
void forEachEvent(MusicTrack track, Visit visit) {
  MusicEventIterator it;
  // A track whose iterator cannot be made yields no events; an event whose info cannot be read is
  // skipped but the walk goes on.
  if (NewMusicEventIterator(track, &it) != noErr) return;
  bool has = false;
  while (MusicEventIteratorHasCurrentEvent(it, &has) == noErr && has) {
    MusicTimeStamp time = 0;
    MusicEventType type = 0;
    const void* data = nullptr;
    uint32_t size = 0;
    if (MusicEventIteratorGetEventInfo(it, &time, &type, &data, &size) == noErr) visit(time, type, data, size);
    if (MusicEventIteratorNextEvent(it) != noErr) break;
  }
  DisposeMusicEventIterator(it);
}

// Reads every track of `sequence` into messages; the tempo track into the tempo map.
std::shared_ptr<SequencerContent> compile(MusicSequence sequence) {
  auto content = std::make_shared<SequencerContent>();
  MusicTrack tempoTrack;
  // Only extended tempo events are read; TempoMap::add drops any that come out of time order.
  if (MusicSequenceGetTempoTrack(sequence, &tempoTrack) == noErr) {
    forEachEvent(tempoTrack, [&](MusicTimeStamp time, MusicEventType type, const void* data, uint32_t size) {
      if (type == kMusicEventType_ExtendedTempo && size >= sizeof(ExtendedTempoEvent)) {
        content->tempo.add(time, static_cast<const ExtendedTempoEvent*>(data)->bpm);
      }
    });
  }

  uint32_t count = 0;
  // The status is not checked; count stays 0 if it fails, which compiles no tracks.
  MusicSequenceGetTrackCount(sequence, &count);
  for (uint32_t index = 0; index < count; ++index) {
    CompiledTrack compiled;
    MusicTrack track;
    if (MusicSequenceGetIndTrack(sequence, index, &track) != noErr) {
      // An unreadable track still gets an empty entry, so track indexes keep matching the
      // AVMusicTrack list and the routes.
      content->tracks.push_back(std::move(compiled));
      continue;
    }
    MusicTimeStamp length = 0;
    uint32_t lengthSize = sizeof length;
    if (MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &lengthSize) == noErr &&
        std::isfinite(length) && length > 0) {
      compiled.lengthInBeats = length;
    }
    forEachEvent(track, [&](MusicTimeStamp time, MusicEventType type, const void* data, uint32_t size) {
      // Events at negative or non-finite times are dropped.
      if (!std::isfinite(time) || time < 0) return;
      if (type == kMusicEventType_MIDINoteMessage && size >= sizeof(MIDINoteMessage)) {
        const auto* note = static_cast<const MIDINoteMessage*>(data);
        const uint8_t channel = note->channel & 0x0F;
        const uint8_t key = note->note & 0x7F;
        const uint8_t velocity = note->velocity & 0x7F;
        // A note with velocity 0 yields nothing. Any other note becomes a note-on at its time and
        // a note-off at time plus duration, where a non-finite or non-positive duration counts as
        // 0.
        if (velocity > 0) {
          double duration = std::isfinite(note->duration) && note->duration > 0 ? note->duration : 0.0;
          compiled.messages.push_back({time, 3, {static_cast<uint8_t>(0x90 | channel), key, velocity}});
          compiled.messages.push_back(
              {time + duration,
               3,
               {static_cast<uint8_t>(0x80 | channel), key, static_cast<uint8_t>(note->releaseVelocity & 0x7F)}});
          compiled.channels = static_cast<uint16_t>(compiled.channels | (1u << channel));
        }
      } else if (type == kMusicEventType_MIDIChannelMessage && size >= sizeof(MIDIChannelMessage)) {
        const auto* message = static_cast<const MIDIChannelMessage*>(data);
        // Only channel voice statuses 0x80 to 0xEF; system messages are skipped.
        if (message->status >= 0x80 && message->status < 0xF0) {
          const uint8_t kind = message->status & 0xF0;
          const uint8_t length = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
          compiled.messages.push_back({time,
                                       length,
                                       {message->status, static_cast<uint8_t>(message->data1 & 0x7F),
                                        static_cast<uint8_t>(message->data2 & 0x7F)}});
          compiled.channels = static_cast<uint16_t>(compiled.channels | (1u << (message->status & 0x0F)));
        }
      }
    });
    // Note-offs first at equal times, so a note struck again right after it ends sounds.
    std::stable_sort(compiled.messages.begin(), compiled.messages.end(), [](const Message& a, const Message& b) {
      // Stable, so events of one kind at one beat keep the file's order.
      if (a.beat != b.beat) return a.beat < b.beat;
      return isNoteOff(a) && !isNoteOff(b);
    });
    content->tracks.push_back(std::move(compiled));
  }
  return content;
}

}  // namespace sequencer_detail

// What the render thread plays: the content and, per track, where it goes.
struct Program {
  // One per track, by index; a track without a unit or a send block keeps an empty send.
  struct Route {
    AUAudioUnit::AUScheduleMIDIEventBlock send;
    std::shared_ptr<AVAudioUnit> unit;  // keeps the unit alive while the render thread uses it
    std::size_t destination = 0;        // its place in `destinations`
    // Index of the track's next message to send; seek() and play() move it.
    std::size_t cursor = 0;
    // Set by send() and cleared by release(), which skips tracks that sent nothing since.
    bool sentSinceRelease = false;
    // Indexed by channel * 128 + key; counts saturate at 255.
    std::array<uint8_t, 16 * 128> sounding{};  // started notes per channel and key
  };
  // A unit that tracks send to, with what it takes in one slice.
  struct Destination {
    // Tracks that send to the same unit share one entry, and with it one per-slice budget.
    AUAudioUnit* unit;
    std::size_t perSlice;
    std::size_t left = 0;     // render thread: what the unit takes in this slice yet
    uint64_t skipped = 0;     // render thread: messages of this slice it did not get
  };
  std::shared_ptr<const SequencerContent> content;
  std::vector<Route> routes;
  std::vector<Destination> destinations;
  Program* nextRetired = nullptr;  // link in the list of programs the render thread let go of
};

// Owned by a shared_ptr that the engine observer also captures, so it outlives the sequencer for
// as long as a render plan keeps that observer.
struct AVAudioSequencer::RenderState {
  explicit RenderState(double rate) : sampleRate(rate) {}
  ~RenderState() {
    // The pending program, every retired one and the active one are each owned here once the
    // render thread is done.
    delete pending.exchange(nullptr);
    collect();
    delete active;
  }

  // Main thread.
  void publish(std::unique_ptr<Program> next) {
    collect();
    // Only the render thread takes pending, by exchange, so a program it has not taken yet still
    // belongs to the main thread and is deleted here.
    delete pending.exchange(next.release(), std::memory_order_acq_rel);
  }
  void collect() {
    // Takes the whole retired list at once, then frees it outside the render thread's reach.
    Program* program = retired.exchange(nullptr, std::memory_order_acq_rel);
    while (program != nullptr) {
      Program* next = program->nextRetired;
      delete program;
      program = next;
    }
  }
  // Main thread, with the transport values changed inside: the render thread skips a slice
  // that overlaps the change and sees all of it at the next.
  template <typename Change>
  void change(Change&& apply) {
    // The epoch is odd while the change runs and moves by 2 per change: 4 becomes 5 during apply
    // and 6 after it.
    epoch.fetch_add(1, std::memory_order_acq_rel);
    apply();
    epoch.fetch_add(1, std::memory_order_acq_rel);
  }

  // Render thread.
  void render(AUEventSampleTime time, uint32_t frames);
  void adopt(AUEventSampleTime time);
  void release(Program& program, AUEventSampleTime time);
  void seek(Program& program, double beat);
  void play(Program& program, const SequencerContent& content, AUEventSampleTime time, uint32_t frames, double s0,
            double b1, float speed);
  void send(Program::Route& route, AUEventSampleTime time, const Message& m);

  const double sampleRate;
  std::atomic<Program*> pending{nullptr};
  std::atomic<Program*> retired{nullptr};
  std::atomic<bool> playing{false};
  std::atomic<double> position{0.0};
  std::atomic<float> rate{1.0f};
  std::atomic<uint64_t> epoch{0};
  std::atomic<AUEventSampleTime> lastSend{-1};

  // Owned by the render thread.
  Program* active = nullptr;
  uint64_t seenEpoch = 0;
  double lastEnd = std::numeric_limits<double>::quiet_NaN();
  double lastSeconds = 0;
  double anchorSeconds = 0;
  int64_t anchorFrames = 0;
  float anchorRate = 1.0f;
};

void AVAudioSequencer::RenderState::adopt(AUEventSampleTime time) {
  Program* next = pending.exchange(nullptr, std::memory_order_acq_rel);
  if (next == nullptr) return;
  if (active != nullptr) {
    // Notes keep sounding where a track keeps its content and its unit; the rest are let go.
    if (active->content == next->content) {
      for (std::size_t i = 0; i < next->routes.size() && i < active->routes.size(); ++i) {
        if (active->routes[i].unit == next->routes[i].unit) {
          next->routes[i].sounding = active->routes[i].sounding;
          next->routes[i].sentSinceRelease = active->routes[i].sentSinceRelease;
          active->routes[i].sentSinceRelease = false;
          active->routes[i].sounding.fill(0);
        }
      }
    }
    release(*active, time);
    // Onto the list the main thread empties; the render thread never waits for it.
    active->nextRetired = retired.load(std::memory_order_relaxed);
    // A lock-free push; on failure the exchange reloads nextRetired with the current head and
    // tries again.
    while (!retired.compare_exchange_weak(active->nextRetired, active, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
  }
  active = next;
  // NaN never equals a position, so the next played slice seeks and re-anchors.
  lastEnd = std::numeric_limits<double>::quiet_NaN();
}

void AVAudioSequencer::RenderState::send(Program::Route& route, AUEventSampleTime time, const Message& m) {
  if (!route.send) return;
  route.send(time, 0, m.length, m.bytes);
  route.sentSinceRelease = true;
  lastSend.store(time, std::memory_order_release);
  const uint8_t kind = m.bytes[0] & 0xF0;
  // Channel 2 key 60 gives slot 2 * 128 + 60 = 316; the slot is used only for note messages.
  const std::size_t slot = static_cast<std::size_t>(m.bytes[0] & 0x0F) * 128 + m.bytes[1];
  if (kind == 0x90 && m.bytes[2] > 0) {
    if (route.sounding[slot] < 255) ++route.sounding[slot];
  } else if (isNoteOff(m)) {
    if (route.sounding[slot] > 0) --route.sounding[slot];
  }
}

// Silences each route that sent something: a note-off for each counted note, then All Notes Off on
// each channel the track uses, all at the same sample time.
void AVAudioSequencer::RenderState::release(Program& program, AUEventSampleTime time) {
  const auto& tracks = program.content->tracks;
  for (std::size_t i = 0; i < program.routes.size(); ++i) {
    Program::Route& route = program.routes[i];
    if (!route.sentSinceRelease) continue;
    route.sentSinceRelease = false;
    if (!route.send) continue;
    for (std::size_t slot = 0; slot < route.sounding.size(); ++slot) {
      if (route.sounding[slot] == 0) continue;
      route.sounding[slot] = 0;
      const uint8_t off[3] = {static_cast<uint8_t>(0x80 | (slot / 128)), static_cast<uint8_t>(slot % 128), 0};
      route.send(time, 0, 3, off);
    }
    const uint16_t channels = i < tracks.size() ? tracks[i].channels : 0;
    for (uint8_t channel = 0; channel < 16; ++channel) {
      if ((channels & (1u << channel)) == 0) continue;
      const uint8_t allOff[3] = {static_cast<uint8_t>(0xB0 | channel), kAllNotesOff, 0};
      route.send(time, 0, 3, allOff);
    }
  }
}

void AVAudioSequencer::RenderState::seek(Program& program, double beat) {
  const auto& tracks = program.content->tracks;
  // Each cursor goes to the first message at or after the beat.
  for (std::size_t i = 0; i < program.routes.size() && i < tracks.size(); ++i) {
    const auto& messages = tracks[i].messages;
    program.routes[i].cursor = static_cast<std::size_t>(
        std::lower_bound(messages.begin(), messages.end(), beat,
                         [](const Message& m, double b) { return m.beat < b; }) -
        messages.begin());
  }
}

// Runs once per engine slice, from the pre-render observer, so a new program is taken at the start
// of a slice.
void AVAudioSequencer::RenderState::render(AUEventSampleTime time, uint32_t frames) {
  adopt(time);
  // The epoch is read before and after the transport values; an odd value or a change between the
  // two reads skips the slice.
  const uint64_t e = epoch.load(std::memory_order_acquire);
  if ((e & 1u) != 0) return;  // the main thread is in the middle of a change
  // After any change the active notes are released and the next played slice seeks.
  if (e != seenEpoch) {
    seenEpoch = e;
    if (active != nullptr) release(*active, time);
    lastEnd = std::numeric_limits<double>::quiet_NaN();
  }
  const bool isPlaying = playing.load(std::memory_order_acquire);
  const double b0 = position.load(std::memory_order_acquire);
  const float speed = rate.load(std::memory_order_acquire);
  if (epoch.load(std::memory_order_acquire) != e) return;
  if (!isPlaying || active == nullptr) return;

  Program& program = *active;
  const SequencerContent& content = *program.content;
  // The time of the content is counted in frames from an anchor (set when playing starts, the
  // position moves or the rate changes), so rounding does not pile up over the slices.
  if (!(b0 == lastEnd)) {
    seek(program, b0);
    anchorSeconds = content.tempo.seconds(b0);
    anchorFrames = 0;
    anchorRate = speed;
  } else if (speed != anchorRate) {
    // A rate change re-anchors at the seconds reached so far, so earlier frames are not re-timed
    // at the new rate.
    anchorSeconds = lastSeconds;
    anchorFrames = 0;
    anchorRate = speed;
  }
  // With a 48000 Hz rate, speed 2, anchorSeconds 1 and anchorFrames 0, a 480-frame slice covers s0
  // = 1 to s1 = 1 + 480 / 48000 * 2 = 1.02.
  const double s0 = anchorSeconds + static_cast<double>(anchorFrames) / sampleRate * speed;
  anchorFrames += frames;
  const double s1 = anchorSeconds + static_cast<double>(anchorFrames) / sampleRate * speed;
  const double b1 = content.tempo.beats(s1);
  play(program, content, time, frames, s0, b1, speed);
  double expected = b0;
  lastSeconds = s1;
  // The end is stored only if the position is still b0; if the main thread moved it meanwhile its
  // value wins, and lastEnd becomes NaN so the next slice seeks.
  lastEnd = position.compare_exchange_strong(expected, b1, std::memory_order_acq_rel)
                ? b1
                : std::numeric_limits<double>::quiet_NaN();
}

void AVAudioSequencer::RenderState::play(Program& program, const SequencerContent& content, AUEventSampleTime time,
                                         uint32_t frames, double s0, double b1, float speed) {
  for (auto& destination : program.destinations) {
    // Budgets restart each slice.
    destination.left = destination.perSlice;
    destination.skipped = 0;
  }
  for (std::size_t i = 0; i < program.routes.size() && i < content.tracks.size(); ++i) {
    Program::Route& route = program.routes[i];
    const auto& messages = content.tracks[i].messages;
    // Index of the first message at or after b1, searched from the cursor.
    const auto sliceEnd = [&] {
      return static_cast<std::size_t>(
          std::lower_bound(messages.begin() + static_cast<std::ptrdiff_t>(route.cursor), messages.end(), b1,
                           [](const Message& m, double b) { return m.beat < b; }) -
          messages.begin());
    };
    if (!route.send) {  // a silent track only moves on
      route.cursor = sliceEnd();
      continue;
    }
    Program::Destination& destination = program.destinations[route.destination];
    // Messages strictly before b1 go in this slice; one exactly at b1 waits for the next.
    while (route.cursor < messages.size() && messages[route.cursor].beat < b1) {
      if (destination.left == 0) {
        // What the unit cannot take in this slice is not sent; it counts it as dropped.
        const std::size_t end = sliceEnd();
        destination.skipped += end - route.cursor;
        route.cursor = end;
        break;
      }
      --destination.left;
      const Message& m = messages[route.cursor++];
      // A hair of tolerance keeps an event that falls on a frame from slipping to the one before.
      const double offset = (content.tempo.seconds(m.beat) - s0) / speed * sampleRate + 1e-6;
      // Messages before the slice start, as after a seek, land on its first frame; later ones on
      // its last.
      const double clamped = std::clamp(std::floor(offset), 0.0, static_cast<double>(frames - 1));
      send(route, time + static_cast<AUEventSampleTime>(clamped), m);
    }
  }
  for (const auto& destination : program.destinations) {
    // Reported once per unit after every track has had its turn.
    if (destination.skipped > 0) destination.unit->countDroppedMIDI(destination.skipped);
  }
}

// --- AVMusicTrack -------------------------------------------------------------------------------

void AVMusicTrack::setDestinationAudioUnit(std::shared_ptr<AVAudioUnit> unit) {
  destination_ = std::move(unit);
  if (auto owner = owner_.lock()) {
    // Only an owned, non-tempo track republishes; the tempo track's index is -1.
    if (index_ >= 0) owner->publish();
  }
}

std::string AVMusicTrack::description() const {
  const std::string name = index_ < 0 ? std::string("tempo") : std::to_string(index_);
  return "<AVMusicTrack " + name + ": lengthInBeats " + formatDouble(lengthInBeats_) + ">";
}

// --- AVAudioSequencer ---------------------------------------------------------------------------

std::shared_ptr<AVAudioSequencer> AVAudioSequencer::make(const std::shared_ptr<AVAudioEngine>& engine) {
  std::shared_ptr<AVAudioSequencer> sequencer(new AVAudioSequencer());
  sequencer->engine_ = engine;
  // The sample rate is fixed here: the engine's at creation, or 48000 without an engine.
  sequencer->state_ = std::make_shared<RenderState>(engine ? engine->sampleRate() : 48000.0);
  sequencer->tempoTrack_ =
      std::shared_ptr<AVMusicTrack>(new AVMusicTrack(sequencer->weak_from_this(), -1, 0.0, 0.0));
  sequencer->content_ = std::make_shared<SequencerContent>();
  // An empty program at once, so the render thread has a program before any load.
  sequencer->publish();
  if (engine) {
    // The observer captures the state, not the sequencer, so rendering never touches the sequencer
    // itself.
    std::shared_ptr<RenderState> state = sequencer->state_;
    sequencer->observerToken_ = engine->addPreRenderObserver(
        [state](AUEventSampleTime time, AUAudioFrameCount frames) { state->render(time, frames); });
  }
  return sequencer;
}

AVAudioSequencer::~AVAudioSequencer() {
  if (auto engine = engine_.lock()) engine->removePreRenderObserver(observerToken_);
}

std::optional<AudioError> AVAudioSequencer::loadFromURL(const Url& url, MusicSequenceLoadFlags options) {
  MusicSequence sequence;
  // Reported as memFullErr whatever the failing call returned.
  if (NewMusicSequence(&sequence) != noErr) return sequencerError(memFullErr, "The sequence could not be made");
  const OSStatus status = MusicSequenceFileLoad(sequence, url, kMusicSequenceFile_MIDIType, options);
  std::optional<AudioError> error;
  if (status != noErr) {
    error = sequencerError(status, "The MIDI file " + url.absoluteString() + " could not be loaded");
  } else {
    error = loadSequence(sequence);
  }
  // Disposed on both paths; compile has already copied what it needs.
  DisposeMusicSequence(sequence);
  return error;
}

std::optional<AudioError> AVAudioSequencer::loadFromData(const std::vector<uint8_t>& data,
                                                          MusicSequenceLoadFlags options) {
  MusicSequence sequence;
  if (NewMusicSequence(&sequence) != noErr) return sequencerError(memFullErr, "The sequence could not be made");
  const OSStatus status = MusicSequenceFileLoadData(sequence, data, kMusicSequenceFile_MIDIType, options);
  std::optional<AudioError> error;
  if (status != noErr) {
    error = sequencerError(status, "The MIDI data could not be loaded");
  } else {
    error = loadSequence(sequence);
  }
  DisposeMusicSequence(sequence);
  return error;
}

std::optional<AudioError> AVAudioSequencer::loadSequence(MusicSequence sequence) {
  std::shared_ptr<const SequencerContent> content = compile(sequence);
  std::vector<std::shared_ptr<AVMusicTrack>> tracks;
  for (std::size_t i = 0; i < content->tracks.size(); ++i) {
    const double beats = content->tracks[i].lengthInBeats;
    tracks.push_back(std::shared_ptr<AVMusicTrack>(
        new AVMusicTrack(weak_from_this(), static_cast<int>(i), beats, content->tempo.seconds(beats))));
  }
  // Old tracks lose their owner, so setting their units no longer republishes. The new tracks
  // start without units, so nothing is routed until they get some.
  for (auto& old : tracks_) old->owner_.reset();  // tracks of the old content route nothing
  tracks_ = std::move(tracks);
  auto tempo = std::shared_ptr<AVMusicTrack>(new AVMusicTrack(weak_from_this(), -1, 0.0, 0.0));
  // The tempo track's unit carries over to the new tempo track.
  tempo->destination_ = tempoTrack_ ? tempoTrack_->destination_ : nullptr;
  tempoTrack_->owner_.reset();
  tempoTrack_ = std::move(tempo);
  content_ = std::move(content);
  // The new content plays from the current position.
  publish();
  // The new program is published before the epoch moves, so at the next slice the render thread
  // takes the new content, releases its notes and seeks from the current position.
  bumpEpoch();
  return std::nullopt;
}

void AVAudioSequencer::publish() {
  auto program = std::make_unique<Program>();
  program->content = content_;
  program->routes.resize(tracks_.size());
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    if (auto unit = tracks_[i]->destination_) {
      auto au = unit->auAudioUnit();
      // A track whose unit has no audio unit or no send block gets an empty send and no
      // destination; its index stays 0 and play() never reads it.
      if (au) program->routes[i].send = au->scheduleMIDIEventBlock();
      if (program->routes[i].send) {
        auto& destinations = program->destinations;
        auto known = std::find_if(destinations.begin(), destinations.end(),
                                  [&](const Program::Destination& d) { return d.unit == au.get(); });
        if (known == destinations.end()) {
          destinations.push_back({au.get(), au->maximumMIDIMessagesPerSlice()});
          known = destinations.end() - 1;
        }
        program->routes[i].destination = static_cast<std::size_t>(known - destinations.begin());
      }
      // Kept even without a send block, so adopt() can compare units across programs.
      program->routes[i].unit = std::move(unit);
    }
  }
  state_->publish(std::move(program));
}

void AVAudioSequencer::bumpEpoch() {
  // An empty change still moves the epoch by 2, which makes the render thread release and seek.
  state_->change([] {});
}

std::string AVAudioSequencer::tracksDescription() const {
  std::string text = "[";
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    if (i > 0) text += ", ";
    text += tracks_[i]->description();
  }
  return text + "]";
}

// Only frees programs the render thread has let go of.
void AVAudioSequencer::prepareToPlay() { state_->collect(); }

std::optional<AudioError> AVAudioSequencer::start() {
  auto engine = engine_.lock();
  if (!engine) return AudioError{kAudioUnitErr_NoConnection, "The sequencer has no audio engine."};
  if (!engine->isRunning()) return AudioError{kAudioUnitErr_CannotDoInCurrentContext, "The audio engine is not running."};
  state_->collect();
  playing_ = true;
  state_->change([&] { state_->playing.store(true, std::memory_order_release); });
  return std::nullopt;
}

void AVAudioSequencer::stop() {
  state_->collect();
  playing_ = false;
  state_->change([&] { state_->playing.store(false, std::memory_order_release); });
}

double AVAudioSequencer::currentPositionInBeats() const { return state_->position.load(std::memory_order_acquire); }

void AVAudioSequencer::setCurrentPositionInBeats(double beats) {
  const double value = std::isfinite(beats) && beats > 0 ? beats : 0.0;
  // Non-finite and non-positive positions become beat 0.
  state_->change([&] { state_->position.store(value, std::memory_order_release); });
}

double AVAudioSequencer::currentPositionInSeconds() const { return secondsForBeats(currentPositionInBeats()); }

float AVAudioSequencer::rate() const { return state_->rate.load(std::memory_order_acquire); }

void AVAudioSequencer::setRate(float rate) {
  if (!std::isfinite(rate) || rate <= 0) return;
  // Outside change(): the render thread notices a new rate by itself and re-anchors. 100 becomes
  // 64, 0.001 becomes 1/64.
  state_->rate.store(std::clamp(rate, kMinimumRate, kMaximumRate), std::memory_order_release);
}

// Uses the tempo map of the content loaded on the main thread, which may be ahead of the program
// the render thread plays.
double AVAudioSequencer::secondsForBeats(double beats) const { return content_->tempo.seconds(beats); }

double AVAudioSequencer::beatsForSeconds(double seconds) const { return content_->tempo.beats(seconds); }

// -1 until something has been sent.
AUEventSampleTime AVAudioSequencer::lastSendSampleTime() const { return state_->lastSend.load(std::memory_order_acquire); }

}  // namespace platform
