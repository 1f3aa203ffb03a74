// Standard MIDI File load and save speed over a 1 MB file of 16 tracks built here.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/music/MusicSequence.hpp"

using namespace platform;

namespace {

/// A 16-track sequence whose file is about `targetBytes` long: notes with controllers and
/// pitch bends between them, one track per channel.
MusicSequence buildSequence(size_t targetBytes) {
  MusicSequence sequence;
  NewMusicSequence(&sequence);
  MusicTrack tempo;
  MusicSequenceGetTempoTrack(sequence, &tempo);
  MusicTrackNewExtendedTempoEvent(tempo, 0, 120);
  // About 12 bytes per step: a note on and off and a controller, each with its delta time.
  size_t steps = targetBytes / 16 / 12;
  for (uint8_t channel = 0; channel < 16; ++channel) {
    MusicTrack track;
    MusicSequenceNewTrack(sequence, &track);
    for (size_t i = 0; i < steps; ++i) {
      double time = double(i) * 0.25;
      MIDINoteMessage note{channel, uint8_t(36 + (i * 7 + channel) % 60), uint8_t(40 + i % 80), 0, 0.2f};
      MusicTrackNewMIDINoteEvent(track, time, &note);
      MIDIChannelMessage controller{uint8_t(0xB0 | channel), 1, uint8_t(i % 128), 0};
      MusicTrackNewMIDIChannelEvent(track, time + 0.125, &controller);
    }
  }
  return sequence;
}

std::vector<uint8_t> fileBytes() {
  static std::vector<uint8_t> bytes = [] {
    MusicSequence sequence = buildSequence(1 << 20);
    std::vector<uint8_t> out;
    if (MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &out) != noErr) std::abort();
    DisposeMusicSequence(sequence);
    return out;
  }();
  return bytes;
}

void BM_LoadSMF(benchmark::State& state) {
  std::vector<uint8_t> bytes = fileBytes();
  for (auto _ : state) {
    MusicSequence sequence;
    NewMusicSequence(&sequence);
    if (MusicSequenceFileLoadData(sequence, bytes, kMusicSequenceFile_MIDIType, kMusicSequenceLoadSMF_Default)) {
      state.SkipWithError("load failed");
    }
    DisposeMusicSequence(sequence);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["file_bytes"] = double(bytes.size());
}

void BM_LoadSMFChannelsToTracks(benchmark::State& state) {
  std::vector<uint8_t> bytes = fileBytes();
  for (auto _ : state) {
    MusicSequence sequence;
    NewMusicSequence(&sequence);
    if (MusicSequenceFileLoadData(sequence, bytes, kMusicSequenceFile_MIDIType,
                                  kMusicSequenceLoadSMF_ChannelsToTracks)) {
      state.SkipWithError("load failed");
    }
    DisposeMusicSequence(sequence);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_SaveSMF(benchmark::State& state) {
  std::vector<uint8_t> bytes = fileBytes();
  MusicSequence sequence;
  NewMusicSequence(&sequence);
  MusicSequenceFileLoadData(sequence, bytes, kMusicSequenceFile_MIDIType, 0);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &out)) state.SkipWithError("save");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
  DisposeMusicSequence(sequence);
}

}  // namespace

BENCHMARK(BM_LoadSMF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSMFChannelsToTracks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSMF)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
