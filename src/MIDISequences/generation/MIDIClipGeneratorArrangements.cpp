// Long arrangements, single phrases, channel names and numbered arrangement
// files.
#include <string>

#include "MIDISequences/generation/MIDIClipGenerator.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/Random.hpp"

std::shared_ptr<MIDISequence16> MIDIClipGenerator::makeArrangementLong(int64_t count) {
  auto longSequence = MIDISequence16::make();
  // A count of 0 or less runs no pass and returns the empty sequence.
  for (int64_t i = 0; i < count; ++i) {
    // Each pass replaces phraseMixer, so after the loop it holds only the last arrangement.
    makeArrangement(false);
    const PhraseEventList& events = phraseMixer->mixedEvents;
    // Arrangement i starts at i * 16 beats; the third one (i = 2) starts at beat 32.
    const double offset = static_cast<double>(i) * 16.0;
    if (events.empty()) {
      platform::printNow("Arranger::makeSequence() : WARNING: There are no events at " +
                         platform::formatDouble(offset) + " for mixing together.");
      // A pass that mixed nothing still takes up its 16 beats; later arrangements are not moved
      // forward.
      continue;
    }
    MIDIPhraseMixer::writeEvents(events, *longSequence, offset);
  }
  // The guard covers a count of 0 when no arrangement was ever made. Otherwise the last mixer's
  // sequence is pointed at the long sequence.
  if (phraseMixer) phraseMixer->sequence = longSequence;
  return longSequence;
}

void MIDIClipGenerator::makePhrase(int64_t channel, int64_t /*instance*/) {
  // -1 works even without a mixer, because makeArrangement creates one; every other channel needs
  // an existing mixer.
  if (channel == -1) {
    makeArrangement(false);
    return;
  }
  if (!phraseMixer) return;
  MIDIPhraseMixer& mixer = *phraseMixer;
  // Loads a new phrase file of `folder` and fits it to the chord track.
  const auto loadFittedPhrase = [&](MIDIPhrase& track, const char* folder) {
    track.loadPhrase2(loadRandomFileAt(resourceFolder() + folder), 0);
    track.transposeTrackNotes(*mixer.chordTrack);
  };

  switch (channel) {
    case 0: {
      const int transposition = static_cast<int>(platform::randomInt(-6, 6));
      // A new chord pattern changes the chords that every fitted track follows, so all of them are
      // refitted and the mixer's sequence is rebuilt.
      mixer.chordTrack->loadPhrase(loadRandomFileAt(resourceFolder() + CHORD_PATTERNS_FOLDER), transposition);
      refitFollowingTracks();
      mixer.getSequence();
      break;
    }
    case 1:
      loadFittedPhrase(*mixer.phraseTrack0, CHORD_PHRASES_FOLDER);
      break;
    case 2:
      loadFittedPhrase(*mixer.leadTrack0, LEADS_FOLDER);
      break;
    case 8:
      loadFittedPhrase(*mixer.bassTrack0, BASSES_FOLDER);
      break;
    case 9:
      // Drums are loaded without fitting, as in makeArrangement.
      mixer.drumTrack0->loadPhrase2(loadRandomFileAt(resourceFolder() + DRUMS_FOLDER), 0);
      break;
    case 10:
      // Every row is drawn anew, whichever instance was asked for.
      mixer.polyRhythm0->generateRandomPhrase_PolyRhythmic(-1);
      break;
    case 14:
      mixer.polyMeter0->generateRandomPhrase_PolyMetric(14, 64);
      mixer.polyMeter0->transposeTrackNotes(*mixer.chordTrack);
      break;
    // Any other channel changes nothing.
    default:
      break;
  }
}

PhraseEventList MIDIClipGenerator::getPhrase(int64_t channel) const {
  // Unknown channels are turned away before the mixer is touched, so the default branch below can
  // only be reached by 14.
  const bool known = channel == -1 || channel == 0 || channel == 1 || channel == 2 || channel == 8 || channel == 9 ||
                     channel == 10 || channel == 14;
  if (!known || !phraseMixer) return {};
  const MIDIPhraseMixer& mixer = *phraseMixer;
  switch (channel) {
    case -1:
      return mixer.mixedEvents;
    case 0:
      return mixer.chordTrack->generatedEvents;
    case 1:
      return mixer.phraseTrack0->generatedEvents;
    case 2:
      return mixer.leadTrack0->generatedEvents;
    case 8:
      return mixer.bassTrack0->generatedEvents;
    case 9:
      return mixer.drumTrack0->loadedEvents;
    case 10:
      // The poly-rhythm track builds its notes straight into loadedEvents.
      return mixer.polyRhythm0->loadedEvents;
    default:  // 14
      return mixer.polyMeter0->generatedEvents;
  }
}

std::string MIDIClipGenerator::getName(int64_t channel) {
  switch (channel) {
    case -1:
    // The whole arrangement shares the chord track's name.
    case 0:
      return "CHORDS";
    case 1:
      return "CHORD PHRASE";
    case 2:
      return "MELODY PHRASE";
    case 8:
      return "BASS PHRASE";
    case 9:
      return "BASE DRUMS";
    case 10:
      return "POLYRHYTHM GENERATOR";
    case 14:
      return "POLYMETRIC GENERATOR";
    default:
      return "CHANNEL " + std::to_string(channel);
  }
}

void MIDIClipGenerator::changeChords() {
  if (!phraseMixer) return;
  // Each chord's rule is detected anew from its current notes before the tracks are refitted
  // against them.
  phraseMixer->chordTrack->updateChordEvents();
  refitFollowingTracks();
  phraseMixer->getSequence();
}

void MIDIClipGenerator::refitFollowingTracks() {
  // Callers check phraseMixer before calling, so the mixer exists here.
  MIDIPhraseMixer& mixer = *phraseMixer;
  for (MIDIPhrase* track :
       {mixer.phraseTrack0.get(), mixer.leadTrack0.get(), mixer.bassTrack0.get(), mixer.polyMeter0.get()}) {
    track->transposeTrackNotes(*mixer.chordTrack);
  }
}

ChordEventList MIDIClipGenerator::getChords() const {
  if (!phraseMixer) return {};
  return phraseMixer->chordTrack->chords;
}

void MIDIClipGenerator::saveArrangement(MIDIPhraseMixer& mixer, int64_t number) {
  const platform::Url folder = platform::Url::fileURL(platform::documentsDirectory() + "/Phrases/output");
  platform::printNow("MIDIClipGenerator::saveArrangement() Saving '" + folder.path() + "'...");
  // The number is padded like the library's file names: 3 writes "phraseMixer_003.mid".
  mixer.save(folder.appendingPathComponent("phraseMixer_" + formatNumber(number) + ".mid"));
}

void MIDIClipGenerator::save(int64_t /*channel*/, const std::string& /*name*/) {}
