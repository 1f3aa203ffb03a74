/*
 * Drives SDL2 output for SDLOutputDriver and shares SDL's process-wide audio subsystem among
 * drivers through a user count guarded by a mutex. start opens the default device and, if that
 * fails, falls back to the dummy driver. SDL's audio thread then calls callback, which passes each
 * buffer to the stored render callback. pause only halts the device; stop closes it and gives back
 * this driver's hold, and the destructor calls stop.
 */
#include "platform/audio/SDLOutputDriver.hpp"

#include <SDL.h>

#include <mutex>

#include "platform/core/Console.hpp"

namespace platform {
namespace {

// SDL's audio subsystem is process-wide: the first driver initialises it, the last one quits.
std::mutex& sdlMutex() {
  static std::mutex mutex;
  return mutex;
}
// The number of drivers holding the subsystem; it is read and changed only under sdlMutex.
int sdlUsers = 0;

bool acquireAudio(const char* driverName) {
  std::lock_guard lock(sdlMutex());
  if (sdlUsers == 0 && SDL_AudioInit(driverName) != 0) return false;
  ++sdlUsers;
  return true;
}

void releaseAudio() {
  std::lock_guard lock(sdlMutex());
  if (sdlUsers > 0 && --sdlUsers == 0) SDL_AudioQuit();
}

// Switches the whole subsystem to the dummy driver; only while nobody else uses SDL audio.
bool switchToDummy() {
  std::lock_guard lock(sdlMutex());
  // Quitting would also kill another driver's device, so it refuses. With one user, which is the
  // caller, the subsystem is quit and then reopened on the dummy driver.
  if (sdlUsers > 1) return false;
  if (sdlUsers == 1) SDL_AudioQuit();
  sdlUsers = 0;
  if (SDL_AudioInit("dummy") != 0) return false;
  sdlUsers = 1;
  return true;
}

}  // namespace

SDLOutputDriver::~SDLOutputDriver() { stop(); }

void SDLOutputDriver::callback(void* self, uint8_t* stream, int length) {
  auto* driver = static_cast<SDLOutputDriver*>(self);
  // Bytes are turned into frames: an interleaved stereo float frame is 8 bytes, so 4096 bytes give
  // 512 frames.
  const auto frames = static_cast<uint32_t>(length / static_cast<int>(2 * sizeof(float)));
  driver->render_(reinterpret_cast<float*>(stream), frames);
}

std::optional<AudioError> SDLOutputDriver::start(RenderCallback callback) {
  // A device that is already open is only resumed; the callback passed this time is dropped.
  if (device_ != 0) {
    SDL_PauseAudioDevice(device_, 0);
    return std::nullopt;
  }
  render_ = std::move(callback);
  if (!render_) return AudioError{paramErr, "No render callback."};
  fallbackReason_.reset();

  SDL_AudioSpec want{};
  want.freq = kPreferredRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = kBufferFrames;
  want.callback = &SDLOutputDriver::callback;
  want.userdata = this;
  SDL_AudioSpec have{};

  std::string reason;
  if (acquireAudio(nullptr)) {
    audioInitialized_ = true;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) reason = SDL_GetError();
  } else {
    reason = SDL_GetError();
  }
  if (device_ == 0) {
    // When acquireAudio succeeded but the device did not open, this driver already counts as a
    // user, so it must switch drivers in place rather than add a second hold.
    const bool wasInitialized = audioInitialized_;
    audioInitialized_ = false;
    bool dummy = false;
    if (wasInitialized) {
      dummy = switchToDummy();
    } else {
      dummy = acquireAudio("dummy");
    }
    if (dummy) {
      audioInitialized_ = true;
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    } else if (wasInitialized) {
      releaseAudio();
    }
    if (device_ == 0) {
      if (audioInitialized_) releaseAudio();
      audioInitialized_ = false;
      // `reason` keeps the text of the first failure, not that of the dummy attempt.
      return AudioError{-10875, "No audio output could be opened: " + reason};
    }
    printNow("Audio output: no audio device could be opened (" + reason + "); using SDL's dummy driver.");
    fallbackReason_ = reason;
  }
  SDL_PauseAudioDevice(device_, 0);
  return std::nullopt;
}

void SDLOutputDriver::pause() {
  if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
}

void SDLOutputDriver::stop() {
  fallbackReason_.reset();
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);  // joins SDL's audio thread
    device_ = 0;
  }
  // The hold is given back after the device is closed, so the subsystem is never quit under an
  // open device.
  if (audioInitialized_) {
    releaseAudio();
    audioInitialized_ = false;
  }
}

std::string SDLOutputDriver::name() const {
  const char* driver = SDL_GetCurrentAudioDriver();
  return std::string("sdl (") + (driver != nullptr ? driver : "none") + ")";
}

}  // namespace platform
