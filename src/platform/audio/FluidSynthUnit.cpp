/*
 * Implements the FluidSynth-backed instrument unit. A Core bundles settings, synthesizer and
 * sound-bank path, and core_ hands it to the render thread; setProperty and handleMIDIEvent
 * collect cores the render thread has let go of. MIDI from any thread is checked, copied into a
 * Message and pushed onto queue_. render moves queued messages into a time-sorted pending array,
 * splits the slice at each message time, writes synth output, applies gain and queues drop counts
 * on dropReports_, which a main-thread timer drains. The constructor is private, so units come
 * from make, which attaches that timer.
 */
#include "platform/audio/FluidSynthUnit.hpp"

#include <fluidsynth.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/Url.hpp"

namespace platform {
namespace {

// How often the main thread looks for render slices that dropped messages.
constexpr double kDropReportInterval = 0.25;

// FluidSynth's own messages go to the diagnostic sink, never straight to the terminal.
void routeFluidLog(int level, const char* message, void*) {
  // Only warnings and worse are printed; info and debug messages are routed here too but
  // discarded.
  if (level <= FLUID_WARN && message != nullptr) printDiagnostic(std::string("FluidSynth: ") + message);
}

void installFluidLogging() {
  // call_once sets FluidSynth's process-wide log hooks a single time, however many units are made.
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, routeFluidLog, nullptr);
    }
  });
}

std::vector<std::shared_ptr<AUParameter>> synthParameters() {
  // One parameter at kGainParameter, from 0 to 4 with default 1; the constructor keeps it as
  // front().
  return {std::make_shared<AUParameter>("gain", "Gain", FluidSynthUnit::kGainParameter, 0.0f, 4.0f, 1.0f, "linear gain")};
}

}  // namespace

struct FluidSynthUnit::Core {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  std::optional<std::string> soundBank;
  // The synthesizer is built from the settings, so it is deleted first.
  ~Core() {
    if (synth != nullptr) delete_fluid_synth(synth);
    if (settings != nullptr) delete_fluid_settings(settings);
  }
};

std::shared_ptr<FluidSynthUnit> FluidSynthUnit::make() {
  std::shared_ptr<FluidSynthUnit> unit(new FluidSynthUnit());
  // The timer holds a weak pointer so it does not keep the unit alive; once the unit is gone the
  // callback does nothing.
  std::weak_ptr<FluidSynthUnit> weak = unit;
  unit->dropTimer_ = scheduledTimer(kDropReportInterval, [weak](RepeatingTimer&) {
    if (auto alive = weak.lock()) alive->reportDroppedMessages();
  });
  return unit;
}

FluidSynthUnit::FluidSynthUnit()
    : AUAudioUnit({kAudioUnitType_MusicDevice, kAudioUnitSubType_MIDISynth, kAudioUnitManufacturer_Apple, 0, 0},
                  "MIDISynth", "FluidSynth", 0, 1),
      pending_(std::make_unique<std::array<Message, kPendingCapacity>>()) {
  installFluidLogging();
  auto parameters = synthParameters();
  gain_ = parameters.front();
  setParameterTree(AUParameterTree::create(std::move(parameters)));
  OSStatus status = noErr;
  // Starts with a synthesizer that has no sound bank, at coreSampleRate_. The status is ignored:
  // if creation fails the published core is null and render writes silence.
  core_.publish(makeCore(nullptr, &status));
}

FluidSynthUnit::~FluidSynthUnit() {
  if (dropTimer_) dropTimer_->invalidate();
}

void FluidSynthUnit::reportDroppedMessages() {
  DropReport report{};
  // Drains every queued report, one line each: a count of 3 at sample 96000 reads "3 scheduled
  // MIDI messages were dropped in the render slice at sample 96000." Printing is deferred to the
  // main queue.
  while (dropReports_.pop(report)) {
    const std::string line = "FluidSynthUnit::render() : Warning: " + std::to_string(report.count) +
                             (report.count == 1 ? " scheduled MIDI message was" : " scheduled MIDI messages were") +
                             " dropped in the render slice at sample " + std::to_string(report.sliceStart) + ".";
    MainQueue::async([line] { printNow(line); });
  }
}

// Builds a complete core away from the render thread, at coreSampleRate_. On any failure the
// partial core's destructor frees what was made, and status says why.
std::unique_ptr<FluidSynthUnit::Core> FluidSynthUnit::makeCore(const std::string* soundBank, OSStatus* status) const {
  auto core = std::make_unique<Core>();
  core->settings = new_fluid_settings();
  if (core->settings == nullptr) {
    *status = kAudioUnitErr_CannotDoInCurrentContext;
    return nullptr;
  }
  fluid_settings_setnum(core->settings, "synth.sample-rate", coreSampleRate_);
  fluid_settings_setint(core->settings, "synth.threadsafe-api", 0);
  fluid_settings_setint(core->settings, "synth.lock-memory", 0);
  core->synth = new_fluid_synth(core->settings);
  if (core->synth == nullptr) {
    *status = kAudioUnitErr_CannotDoInCurrentContext;
    return nullptr;
  }
  if (soundBank != nullptr) {
    // The final argument 1 asks FluidSynth to reset presets after loading, so channels pick up the
    // new bank.
    if (fluid_synth_sfload(core->synth, soundBank->c_str(), 1) == FLUID_FAILED) {
      *status = kAudioUnitErr_InvalidFile;
      return nullptr;
    }
    core->soundBank = *soundBank;
  }
  *status = noErr;
  return core;
}

std::optional<std::string> FluidSynthUnit::soundBankPath() const {
  const Core* core = core_.newest();
  return core != nullptr ? core->soundBank : std::nullopt;
}

OSStatus FluidSynthUnit::loadSoundBank(const void* data, uint32_t size) {
  // The property value is the pointer itself, so size must equal a pointer's size; memcpy reads it
  // without assuming alignment.
  if (data == nullptr || size != sizeof(const Url*)) return kAudioUnitErr_InvalidPropertyValue;
  const Url* url = nullptr;
  std::memcpy(&url, data, sizeof url);
  if (url == nullptr || !url->isFileURL() || url->path().empty()) return kAudioUnitErr_InvalidPropertyValue;
  if (!fileExists(url->path())) return kAudioUnitErr_InvalidFile;
  OSStatus status = noErr;
  // A new core with the bank replaces the current one instead of loading into it; the render
  // thread keeps the old synthesizer until it acquires the new one.
  auto core = makeCore(&url->path(), &status);
  if (!core) return status;
  core_.publish(std::move(core));
  return noErr;
}

OSStatus FluidSynthUnit::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     const void* data, uint32_t size) {
  core_.collect();  // frees a synthesizer the render thread has let go of
  if (id != kMusicDeviceProperty_SoundBankURL && id != kAUMIDISynthProperty_EnablePreload) {
    return kAudioUnitErr_InvalidProperty;
  }
  if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
  if (element != 0) return kAudioUnitErr_InvalidElement;
  if (id == kMusicDeviceProperty_SoundBankURL) return loadSoundBank(data, size);
  // Preload mode takes a uint32_t, and any nonzero value turns it on.
  if (data == nullptr || size != sizeof(uint32_t)) return kAudioUnitErr_InvalidPropertyValue;
  uint32_t on = 0;
  std::memcpy(&on, data, sizeof on);
  preload_ = on != 0;
  // Each change of the mode resets every channel's recorded bank to 0.
  preloadBank_.fill(0);
  return noErr;
}

OSStatus FluidSynthUnit::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* data, uint32_t* size) {
  if (id != kAUMIDISynthProperty_EnablePreload) return kAudioUnitErr_InvalidProperty;
  if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
  if (element != 0) return kAudioUnitErr_InvalidElement;
  // On entry *size is the caller's buffer size; on return it is the number of bytes written.
  if (data == nullptr || size == nullptr || *size < sizeof(uint32_t)) return kAudioUnitErr_InvalidPropertyValue;
  const uint32_t on = preload_ ? 1 : 0;
  std::memcpy(data, &on, sizeof on);
  *size = sizeof on;
  return noErr;
}

bool FluidSynthUnit::presetExists(int channel, int program) const {
  const Core* core = core_.newest();
  if (core == nullptr || core->synth == nullptr) return false;
  // Channel 9, the General MIDI drum channel, always uses bank 128; any other channel uses the
  // bank last selected with controller 0 in preload mode.
  const int bank = channel == 9 ? 128 : preloadBank_[static_cast<std::size_t>(channel)];
  const int count = fluid_synth_sfcount(core->synth);
  // The drum channel falls back to the standard kit and a melodic bank to bank 0, as a
  // General MIDI synthesizer plays them.
  const std::pair<int, int> tries[] = {{bank, program}, channel == 9 ? std::pair{128, 0} : std::pair{0, program}};
  // Each try scans every loaded font. Channel 2 with bank 5, program 40 succeeds if any font has
  // 5/40, or else 0/40.
  for (const auto& [b, p] : tries) {
    for (int i = 0; i < count; ++i) {
      fluid_sfont_t* font = fluid_synth_get_sfont(core->synth, static_cast<unsigned int>(i));
      if (font != nullptr && fluid_sfont_get_preset(font, b, p) != nullptr) return true;
    }
  }
  return false;
}

OSStatus FluidSynthUnit::handleMIDIEvent(uint8_t status, uint8_t data1, uint8_t data2, uint32_t offsetSampleFrame) {
  core_.collect();
  // A lone data byte (below 0x80) is refused; there is no running status.
  if (status < 0x80) return kAudioUnitErr_InvalidPropertyValue;
  // In preload mode nothing reaches the render thread: controller 0 records the bank, program
  // changes are checked, and every other message is accepted and ignored.
  if (preload_) {
    const int channel = status & 0x0F;
    switch (status & 0xF0) {
      case 0xB0:
        if (data1 == 0) preloadBank_[static_cast<std::size_t>(channel)] = data2;
        return noErr;
      case 0xC0:
        return presetExists(channel, data1) ? noErr : kAudioUnitErr_InvalidPropertyValue;
      default:
        return noErr;
    }
  }
  const uint8_t bytes[3] = {status, data1, data2};
  int64_t length = 3;
  // Program change and channel pressure carry one data byte. System messages from 0xF0 up go as
  // the status byte alone, so longer system-exclusive messages must come through scheduleMIDI.
  if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) length = 2;
  if (status >= 0xF0) length = 1;
  // The offset is added to the immediate marker; render turns such times into the slice start plus
  // the offset.
  const AUEventSampleTime time = AUEventSampleTimeImmediate + static_cast<AUEventSampleTime>(offsetSampleFrame);
  return scheduleMIDI(time, 0, length, bytes) ? noErr : kAudioUnitErr_CannotDoInCurrentContext;
}

bool FluidSynthUnit::scheduleMIDI(AUEventSampleTime time, uint8_t cable, int64_t length, const uint8_t* bytes) {
  // A length of 0 or less, or one above kMaxMessageBytes, is refused and counted as a drop.
  if (bytes == nullptr || length <= 0 || static_cast<uint64_t>(length) > kMaxMessageBytes) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  Message message{};
  message.time = time;
  // The cast is lossless because the length is at most kMaxMessageBytes.
  message.length = static_cast<uint16_t>(length);
  message.cable = cable;
  std::memcpy(message.bytes, bytes, static_cast<std::size_t>(length));
  // If the queue is full, the message is dropped and counted, and the caller sees false.
  if (!queue_.push(message)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  return true;
}

void FluidSynthUnit::allocateRenderResources(double sampleRate, uint32_t maximumFrames) {
  AUAudioUnit::allocateRenderResources(sampleRate, maximumFrames);
  for (auto& bus : outputBusses()) bus.format.sampleRate = sampleRate;
  // Output busses follow any rate, but the synthesizer is rebuilt only for a new positive rate;
  // zero and NaN fail the > 0 test.
  if (sampleRate == coreSampleRate_ || !(sampleRate > 0)) return;
  // A new rate needs a new synthesizer (with the same bank); it replaces the old one.
  coreSampleRate_ = sampleRate;
  const Core* current = core_.newest();
  // The current bank path is copied so the rebuilt synthesizer keeps the same sound bank.
  const std::optional<std::string> bank = current != nullptr ? current->soundBank : std::nullopt;
  OSStatus status = noErr;
  auto core = makeCore(bank ? &*bank : nullptr, &status);
  if (core) core_.publish(std::move(core));
}

void FluidSynthUnit::apply(Core& core, const Message& m) {
  fluid_synth_t* synth = core.synth;
  const uint8_t status = m.bytes[0];
  // Messages without a status byte are ignored.
  if (status < 0x80) return;
  const int channel = status & 0x0F;
  // Missing data bytes read as 0, and each present byte is masked to 7 bits.
  const int d1 = m.length > 1 ? (m.bytes[1] & 0x7F) : 0;
  const int d2 = m.length > 2 ? (m.bytes[2] & 0x7F) : 0;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, d1); break;
    case 0x90:
      // A note-on with velocity 0 means note-off in MIDI.
      if (d2 == 0) {
        fluid_synth_noteoff(synth, channel, d1);
      } else {
        fluid_synth_noteon(synth, channel, d1, d2);
      }
      break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, d1, d2); break;
    case 0xB0: fluid_synth_cc(synth, channel, d1, d2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, d1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, d1); break;
    // Pitch bend is 14 bits, low byte first: d1 = 0 and d2 = 64 give 8192, the centre.
    case 0xE0: fluid_synth_pitch_bend(synth, channel, d1 | (d2 << 7)); break;
    default:
      if (status == 0xF0 && m.length >= 2) {
        int len = m.length - 1;
        // The leading 0xF0 and a trailing 0xF7, if present, are left out. A 6-byte message that
        // starts with 0xF0 and ends with 0xF7 passes a 4-byte body.
        if (m.bytes[m.length - 1] == 0xF7) --len;
        if (len > 0) fluid_synth_sysex(synth, reinterpret_cast<const char*>(m.bytes + 1), len, nullptr, nullptr, nullptr, 0);
      } else if (status == 0xFF) {
        // 0xFF, the MIDI system reset, resets the whole synthesizer.
        fluid_synth_system_reset(synth);
      }
      break;
  }
}

void FluidSynthUnit::render(AUEventSampleTime sampleTime, uint32_t frames, const AudioBufferPair*,
                            AudioBufferPair output) {
  // acquire can return null when no core could be made, so every use below checks it.
  Core* core = core_.acquire();
  auto& pending = *pending_;

  // Take queued messages into the time-ordered list; an immediate time becomes this cycle's
  // start plus its offset.
  Message m;
  // Stops once pending is full, leaving the rest in queue_ for later slices.
  while (pendingCount_ < kPendingCapacity && queue_.pop(m)) {
    // Immediate times are negative values from AUEventSampleTimeImmediate upward. Immediate + 10
    // in a slice starting at 4800 becomes 4810; absolute times stay as they are.
    if (m.time < 0 && m.time >= AUEventSampleTimeImmediate) m.time = sampleTime + (m.time - AUEventSampleTimeImmediate);
    std::size_t i = pendingCount_;
    // Insertion from the back: only strictly later messages shift, so messages with equal times
    // keep their arrival order.
    while (i > 0 && pending[i - 1].time > m.time) {
      pending[i] = pending[i - 1];
      --i;
    }
    pending[i] = m;
    ++pendingCount_;
  }

  uint32_t cursor = 0;
  std::size_t next = 0;
  while (cursor < frames) {
    // Applies every message due at or before the current frame, including late ones whose time has
    // already passed.
    while (next < pendingCount_ && pending[next].time <= sampleTime + cursor) {
      if (core != nullptr) apply(*core, pending[next]);
      ++next;
    }
    uint32_t end = frames;
    if (next < pendingCount_) {
      const AUEventSampleTime offset = pending[next].time - sampleTime;
      // Splits the slice at the next message. With 512 frames at sample 1000 and a message at
      // 1200, it writes 200 frames, applies the message, then writes the other 312.
      if (offset < end) end = static_cast<uint32_t>(offset);
    }
    const uint32_t count = end - cursor;
    if (core != nullptr) {
      fluid_synth_write_float(core->synth, static_cast<int>(count), output.left + cursor, 0, 1, output.right + cursor, 0, 1);
    } else {
      std::fill_n(output.left + cursor, count, 0.0f);
      std::fill_n(output.right + cursor, count, 0.0f);
    }
    cursor = end;
  }
  if (next > 0) {
    // Moves the messages still waiting for a later slice to the front, so pending stays sorted
    // from index 0.
    std::move(pending.begin() + static_cast<std::ptrdiff_t>(next),
              pending.begin() + static_cast<std::ptrdiff_t>(pendingCount_), pending.begin());
    pendingCount_ -= next;
  }

  // The gain scales the whole slice after synthesis, silence included.
  const float gain = gain_->value();
  if (gain != 1.0f) {
    for (uint32_t i = 0; i < frames; ++i) {
      output.left[i] *= gain;
      output.right[i] *= gain;
    }
  }

  // Drops since the last report go to the main thread with this slice; when the report queue
  // is full they stay counted and go with a later slice.
  const uint64_t dropped = dropped_.load(std::memory_order_relaxed);
  // Reports the drops added since the last handed-over total. If the report queue is full,
  // dropsReported_ stays put, so a later slice carries these drops too.
  if (dropped != dropsReported_ && dropReports_.push({sampleTime, dropped - dropsReported_})) dropsReported_ = dropped;
}

}  // namespace platform
