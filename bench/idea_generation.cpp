// Idea generation, per idea, from phrase libraries of three sizes: a copy of the real library
// that the build writes into build/default/Resources, and libraries 10 and 82 times as large
// (each folder holding that many copies of its phrases, up to 10,086 phrase files in all),
// all made in a temporary folder.
//
//   BM_MakeArrangement  MIDIClipGenerator::makeArrangement(): picking five phrase files,
//                       loading, quantising, detecting chords, fitting, generating the step
//                       patterns and mixing into a new 16-track sequence.
//   BM_GenerateIdea     the document's Generate (MIDIDocument::generateMIDIFile()): the same
//                       arrangement, its Standard MIDI File bytes, the node tree rebuilt from
//                       the sequence and the display events made from the tree.
//   BM_GenerateIdeaListingEachIdea
//                       the same with the five phrase folders read from disk for every idea.
//
// The libraries' folders are dated an hour back, as an installed library is, so their listings
// are kept from one idea to the next. The files stay in the page cache after the first
// iterations; console lines are discarded; the random source is seeded.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "MIDISequences/generation/MIDIClipGenerator.hpp"
#include "MIDISequences/generation/PhraseFolderIndex.hpp"
#include "app/interface/MIDIDocument.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/Random.hpp"

namespace {

namespace fs = std::filesystem;

const char* const kFolders[] = {MIDIClipGenerator::CHORD_PATTERNS_FOLDER, MIDIClipGenerator::CHORD_PHRASES_FOLDER,
                                MIDIClipGenerator::LEADS_FOLDER, MIDIClipGenerator::BASSES_FOLDER,
                                MIDIClipGenerator::DRUMS_FOLDER};

struct Library {
  std::string root;
  int64_t phraseFiles = 0;
};

// A library whose every folder holds `scale` copies of the real folder's phrases, numbered on
// from 001 without gaps. Made once per scale.
const Library& library(int64_t scale) {
  static std::map<int64_t, Library> made;
  if (auto it = made.find(scale); it != made.end()) return it->second;
  const std::string real = MIDI_IDEAS_BINARY_DIR "/Resources";
  Library lib{platform::temporaryDirectory() + "/phrase-library-x" + std::to_string(scale), 0};
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* folder : kFolders) {
    const std::string from = real + folder, to = lib.root + folder;
    platform::createDirectories(to);
    int64_t phrases = 0;
    while (platform::fileExists(from + MIDIClipGenerator::formatNumber(phrases + 1) + ".mid")) ++phrases;
    for (int64_t n = 1; n <= phrases * scale; ++n) {
      const std::string source = from + MIDIClipGenerator::formatNumber((n - 1) % phrases + 1) + ".mid";
      fs::copy_file(source, to + MIDIClipGenerator::formatNumber(n) + ".mid", fs::copy_options::overwrite_existing);
    }
    lib.phraseFiles += phrases * scale;
    fs::last_write_time(to, hourAgo);
  }
  return made.emplace(scale, std::move(lib)).first->second;
}

// Points the generator at the library of `scale` and reports the library's size.
void useLibrary(benchmark::State& state) {
  const Library& lib = library(state.range(0));
  ::setenv("MIDI_IDEAS_RESOURCES", lib.root.c_str(), 1);
  state.counters["phrase_files"] = static_cast<double>(lib.phraseFiles);
}

// How many folder listings were read from disk per idea while the benchmark ran.
void reportListings(benchmark::State& state, uint64_t before) {
  state.counters["listings_per_idea"] = benchmark::Counter(
      static_cast<double>(PhraseFolderIndex::diskListings() - before) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}

void BM_MakeArrangement(benchmark::State& state) {
  platform::ScopedConsoleSilence silence;
  useLibrary(state);
  platform::ScopedRandomSource random(platform::ScopedRandomSource::seeded(2026));
  const uint64_t listings = PhraseFolderIndex::diskListings();
  for (auto _ : state) {
    MIDIClipGenerator generator;
    auto sequence = generator.makeArrangement();
    benchmark::DoNotOptimize(sequence);
    platform::MainQueue::drain();
  }
  reportListings(state, listings);
}
BENCHMARK(BM_MakeArrangement)->Unit(benchmark::kMicrosecond)->Arg(1)->Arg(10)->Arg(82)->ArgName("library_x");

// The document's Generate; with `listEachIdea` every idea reads the five folders from disk
// again, as it would without the phrase folder index.
void generateIdeas(benchmark::State& state, bool listEachIdea) {
  platform::ScopedConsoleSilence silence;
  useLibrary(state);
  platform::ScopedRandomSource random(platform::ScopedRandomSource::seeded(2026));
  // No screen: the idea is made, written, walked and turned into display events, not shown.
  MIDIDocument document(platform::Url::fileURL(platform::temporaryDirectory() + "/bench idea.mid"));
  const uint64_t listings = PhraseFolderIndex::diskListings();
  for (auto _ : state) {
    if (listEachIdea) PhraseFolderIndex::forgetAll();
    auto bytes = document.generateMIDIFile();
    if (!bytes) {
      state.SkipWithError("no idea was generated");
      break;
    }
    benchmark::DoNotOptimize(bytes);
    platform::MainQueue::drain();
  }
  reportListings(state, listings);
}

void BM_GenerateIdea(benchmark::State& state) { generateIdeas(state, false); }
BENCHMARK(BM_GenerateIdea)->Unit(benchmark::kMicrosecond)->Arg(1)->Arg(10)->Arg(82)->ArgName("library_x");

void BM_GenerateIdeaListingEachIdea(benchmark::State& state) { generateIdeas(state, true); }
BENCHMARK(BM_GenerateIdeaListingEachIdea)
    ->Unit(benchmark::kMicrosecond)
    ->Arg(1)
    ->Arg(10)
    ->Arg(82)
    ->ArgName("library_x");

}  // namespace

BENCHMARK_MAIN();
