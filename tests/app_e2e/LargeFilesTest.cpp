// The application with the largest files a document opens: each opens, is drawn and plays
// while the whole process stays within a generous memory bound, and a large file opened again
// and again gives its memory back at Done (speed and memory are measured by
// bench/app_open_play).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "AppFixture.hpp"
#include "MIDISequences/playback/MIDISequencer.hpp"
#include "app/interface/MIDIDocument.hpp"
#include "app/interface/MIDIDocumentViewController.hpp"
#include "bench/LargeMIDIFiles.hpp"
#include "bench/ResidentMemory.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"

namespace {

using apptest::AppTest;
using apptest::settle;
using apptest::spinUntil;

/// Far above what these files take (under 600 MB with the largest sound bank), far below what
/// drawing or scheduling every note on its own once took (2.5 GB).
constexpr long kPeakBoundMB = 1000;

TEST_F(AppTest, TheLargestFilesOpenShowAndPlayWithinAGenerousMemoryBound) {
  struct Case {
    const char* name;
    std::vector<uint8_t> (*make)();
    bool keepsPlaying;  // the stacked notes make a piece of no length, which ends at once
  } cases[] = {
      {"chords", [] { return benchfiles::chordNotes(1000000); }, true},
      {"spread", [] { return benchfiles::spreadNotes(999000); }, true},
      {"stacked", [] { return benchfiles::stackedNotes(1000000); }, false},
  };
  // Each file in a fresh process of its own, whose peak is that of the application alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto openAndPlay = [&] {
      const std::string path = documents + "/" + c.name + ".mid";
      if (!platform::writeFileAtomically(path, c.make())) std::exit(2);
      platform::ScopedConsoleCapture console;
      auto& browser = launch();
      browser.presentDocument(platform::Url::fileURL(path));
      if (!spinUntil([&] { return browser.isPresenting && browser.documentViewController; }, 60000)) std::exit(3);
      auto& screen = *browser.documentViewController;
      screen.contentView->grab();  // the circle drawn whole
      settle();
      const long peakMB = benchmem::statusKilobytes("VmHWM") / 1024;
      const bool shown = screen.document() && screen.document()->getEvents().size() >= 1998000;
      // A piece of no length plays too: it starts, and the next tick of the position ends it.
      const bool plays = spinUntil([&] {
        return browser.sequencer && browser.sequencer->isPlaying() == c.keepsPlaying &&
               console.count("MIDISequencer::start() : The sequencer is playing.") == 1 &&
               console.count("sequencer finished.") == (c.keepsPlaying ? 0 : 1);
      });
      std::fprintf(stderr, "%s: peak %ld MB, %s, %s\n", c.name, peakMB, shown ? "shown" : "not shown",
                   plays ? "plays as it should" : "does not play as it should");
      quit();
      std::exit(peakMB < kPeakBoundMB && shown && plays ? 0 : 1);
    };
    EXPECT_EXIT(openAndPlay(), ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(AppTest, ALargeFileOpenedAgainAndAgainGivesItsMemoryBackAtDone) {
  // What is left after Done is about 14 MB (kept buffers of the file reader among it), and each
  // open peaks within a few megabytes of the first; a screen, document and player kept after
  // Done left 150 MB and more, and each open peaked higher than the one before.
  constexpr long kReturnedWithinMB = 50;
  constexpr long kPeakGrowthMB = 25;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto openAndDoneThreeTimes = [&] {
    const std::string path = documents + "/spread.mid";
    if (!platform::writeFileAtomically(path, benchfiles::spreadNotes(400000))) std::exit(2);
    platform::ScopedConsoleSilence silence;
    auto& browser = launch();
    const auto residentMB = [] { return benchmem::statusKilobytes("VmRSS") / 1024; };
    const long before = residentMB();
    long firstPeakMB = 0;
    bool bounded = true;
    for (int open = 1; open <= 3; ++open) {
      benchmem::ResidentPeak peak;  // the peak of this open alone
      browser.presentDocument(platform::Url::fileURL(path));
      if (!spinUntil([&] { return browser.isPresenting && browser.presentedViewController(); }, 60000)) std::exit(3);
      auto screen = browser.documentViewController;
      screen->contentView->grab();  // the circle drawn whole
      settle();
      const bool played = browser.sequencer && browser.sequencer->isPlaying();
      screen->onButtonDone();
      // Gone: the screen, then the player (which starts giving the memory back).
      if (!spinUntil([&] { return !browser.presentedViewController() && !browser.sequencer; })) std::exit(4);
      if (!spinUntil([&] { return !browser.isReturningMemory(); })) std::exit(5);
      // The engine keeps no render plan of the closed piece (its compiled messages, 16 MB and
      // more here, below what the resident size shows reliably).
      const bool planFreed = browser.audioEngine() && browser.audioEngine()->keepsOnlyNewestPlan();
      const long peakMB = benchmem::statusKilobytes("VmHWM") / 1024;
      const long afterMB = residentMB();
      if (open == 1) firstPeakMB = peakMB;
      std::fprintf(stderr, "open %d: %s, peak %ld MB, resident %ld MB after Done (%ld MB before the first), %s\n",
                   open, played ? "played" : "not played", peakMB, afterMB, before,
                   planFreed ? "no plan of the piece kept" : "a plan of the piece kept");
      bounded = bounded && played && planFreed && afterMB < before + kReturnedWithinMB && peakMB < kPeakBoundMB &&
                peakMB <= firstPeakMB + kPeakGrowthMB;
    }
    quit();
    std::exit(bounded ? 0 : 1);
  };
  EXPECT_EXIT(openAndDoneThreeTimes(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
