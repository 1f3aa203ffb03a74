#include "MIDISequences/patterns/MIDIPatternSequence.hpp"

#include <algorithm>
#include <unordered_set>

#include "MIDISequences/patterns/ScopedValue.hpp"
#include "platform/core/Console.hpp"

using platform::MusicTrack;

namespace {

const char* const kTooManySections = "Fehler: Es können nicht mehr als 16384 Sektionen angelegt werden.";
const char* const kSectionCountBelowIndex = "Fehler: Die Anzahl der Sektionen ist kleiner als der Index.";
const char* const kSectionIndexTooLarge = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Sektionen.";
const char* const kChannelIndexTooLarge = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle.";

/// Beats per section.
constexpr double kSectionBeats = 4.0;

/// A node of the channel-prefix and sequence-number pair that heads a rendered pattern.
bool isPairNode(const std::shared_ptr<EventNode>& event) {
  return dynamic_cast<const MetaChannelPrefixEvent*>(event.get()) != nullptr ||
         dynamic_cast<const MetaSequenceNumberEvent*>(event.get()) != nullptr;
}

/// True when the pattern holds nothing but (at most) its pair.
bool holdsOnlyPair(const PatternNode& pattern) {
  return std::all_of(pattern.events.begin(), pattern.events.end(), isPairNode);
}

}  // namespace

// --- sections --------------------------------------------------------------------------------

MIDIPatternSequence::Section::Section() { create(); }

MIDIPatternSequence::Section::~Section() { clear(); }

void MIDIPatternSequence::Section::create() {
  for (int i = 0; i < channelCount; ++i) patterns.push_back(std::make_shared<PatternNode>());
  patterns.front()->addEvent(std::make_shared<MetaTrackNameEvent>(0.0, "New Pattern"));
}

void MIDIPatternSequence::Section::clear() {
  for (const std::shared_ptr<PatternNode>& pattern : patterns) {
    if (pattern) pattern->clearEvents();
  }
}

// --- construction ---------------------------------------------------------------------------

MIDIPatternSequence::MIDIPatternSequence() = default;

MIDIPatternSequence::~MIDIPatternSequence() = default;

std::shared_ptr<MIDIPatternSequence> MIDIPatternSequence::make() {
  return makeInitialized<MIDIPatternSequence>();
}

void MIDIPatternSequence::initialize() {
  MIDISequence::initialize();
  maxTracks = 10000;
  // Each file track stays one track: a rendered pattern is read back from its own track.
  loadFlag = platform::kMusicSequenceLoadSMF_Default;
  for (int i = getNumberOfTracks() - 1; i >= 0; --i) deleteTrack(getTrack(i));
  createSection();
  updateSequence();
}

void MIDIPatternSequence::willReleaseMusicSequence() {
  // The linked tracks belong to the sequence that goes; the next one must not be asked to
  // delete them.
  for (const std::shared_ptr<Section>& section : sections) {
    if (!section) continue;
    for (const std::shared_ptr<PatternNode>& pattern : section->patterns) {
      if (pattern) pattern->link = MusicTrack{};
    }
  }
}

// --- reading and writing the whole arrangement -------------------------------------------------

void MIDIPatternSequence::musicTrackToPatterns() {
  clearAllSections();
  // The tree holds what the previous reading routed by track; it goes with the sections.
  if (sequenceNode) sequenceNode->clear();
  musicSequenceToSequenceNode();
}

void MIDIPatternSequence::patternsToMusicSequence() { updateSequence(); }

bool MIDIPatternSequence::saveToFile(const platform::Url& url) {
  patternsToMusicSequence();
  return MIDISequence::saveToFile(url);
}

bool MIDIPatternSequence::loadFromFile(const platform::Url& url) {
  // A file that cannot be read leaves the base's empty tracks, so reading them leaves no
  // sections.
  const bool read = MIDISequence::loadFromFile(url);
  musicTrackToPatterns();
  return read;
}

// --- sections --------------------------------------------------------------------------------

void MIDIPatternSequence::createSection() {
  if (sections.size() >= MAXSECTIONS) {
    platform::printNow(kTooManySections);
    return;
  }
  sections.push_back(std::make_shared<Section>());
  if (!nameNewSections_) sections.back()->clear();
  if (std::shared_ptr<PatternSequenceDelegate> delegate = pattern_delegate.lock()) {
    delegate->onSectionCreated(static_cast<uint16_t>(sections.size()));
  }
}

void MIDIPatternSequence::deleteSection(uint16_t at) {
  if (at >= sections.size()) {
    platform::printNow(kSectionCountBelowIndex);
    return;
  }
  clearSection(at);
  sections.erase(sections.begin() + at);
  if (std::shared_ptr<PatternSequenceDelegate> delegate = pattern_delegate.lock()) delegate->onSectionDeleted(at);
}

void MIDIPatternSequence::clearSection(uint16_t at) {
  if (at >= sections.size()) {
    platform::printNow(kSectionCountBelowIndex);
    return;
  }
  const std::shared_ptr<Section> section = sections[at];
  if (!section) return;
  for (const std::shared_ptr<PatternNode>& pattern : section->patterns) {
    if (pattern) unlink(*pattern);
  }
  section->clear();
}

void MIDIPatternSequence::clearAllSections() {
  // As many deletions as there are sections now, each of the then first one.
  for (std::size_t remaining = sections.size(); remaining > 0 && !sections.empty(); --remaining) deleteSection(0);
}

void MIDIPatternSequence::moveSection(uint16_t /*from*/, uint16_t /*to*/) {}

void MIDIPatternSequence::muteSection(uint16_t /*at*/) {}

void MIDIPatternSequence::soloSection(uint16_t /*at*/) {}

// --- patterns --------------------------------------------------------------------------------

std::shared_ptr<PatternNode> MIDIPatternSequence::getPattern(uint16_t sectionIndex, uint8_t channelIndex) {
  if (sectionIndex >= MAXSECTIONS) {
    platform::printNow(kTooManySections);
    return nullptr;
  }
  if (sectionIndex >= sections.size()) {
    platform::printNow("Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.");
    while (sections.size() <= sectionIndex) {
      const std::size_t before = sections.size();
      createSection();
      if (sections.size() <= before) break;  // a delegate removed what was appended
    }
  }
  if (channelIndex >= Section::channelCount) {
    platform::printNow(kChannelIndexTooLarge);
    return nullptr;
  }
  if (sectionIndex >= sections.size() || !sections[sectionIndex]) return nullptr;
  const std::vector<std::shared_ptr<PatternNode>>& patterns = sections[sectionIndex]->patterns;
  return channelIndex < patterns.size() ? patterns[channelIndex] : nullptr;
}

void MIDIPatternSequence::setPattern(const std::shared_ptr<PatternNode>& patternNode, uint16_t sectionIndex,
                                     uint8_t channelNode) {
  std::shared_ptr<PatternNode>* slot = patternSlot(sectionIndex, channelNode);
  if (!slot) return;
  if (!patternNode) {
    platform::printNow("Warnung: Das Pattern ist undefiniert.");
    return;
  }
  if (*slot == patternNode) return;
  if (*slot) releaseRendered(**slot);
  *slot = patternNode;
}

void MIDIPatternSequence::copyPattern(const std::shared_ptr<PatternNode>& /*patternNode*/, uint16_t /*sectionIndex*/,
                                      uint8_t /*channelNode*/) {}

void MIDIPatternSequence::clearPattern(uint16_t sectionIndex, uint8_t channelIndex) {
  std::shared_ptr<PatternNode>* slot = patternSlot(sectionIndex, channelIndex);
  if (slot && *slot) releaseRendered(**slot);
}

void MIDIPatternSequence::movePattern(uint16_t /*sectionIndexFrom*/, uint8_t /*channelIndexFrom*/,
                                      uint16_t /*sectionIndexTo*/, uint8_t /*sectionIndexIndex*/) {}

void MIDIPatternSequence::soloPattern(uint16_t /*sectionIndexFrom*/, uint8_t /*channelIndexFrom*/,
                                      uint16_t /*sectionIndexTo*/, uint8_t /*sectionIndexIndex*/) {}

void MIDIPatternSequence::mutePattern(uint16_t /*sectionIndexFrom*/, uint8_t /*channelIndexFrom*/,
                                      uint16_t /*sectionIndexTo*/, uint8_t /*sectionIndexIndex*/) {}

void MIDIPatternSequence::muteTrack(uint8_t /*at*/) {}

void MIDIPatternSequence::soloTrack(uint8_t /*at*/) {}

std::shared_ptr<PatternNode>* MIDIPatternSequence::patternSlot(uint16_t sectionIndex, uint8_t channelIndex) {
  if (sectionIndex >= sections.size()) {
    platform::printNow(kSectionIndexTooLarge);
    return nullptr;
  }
  if (channelIndex >= Section::channelCount) {
    platform::printNow(kChannelIndexTooLarge);
    return nullptr;
  }
  if (!sections[sectionIndex] || channelIndex >= sections[sectionIndex]->patterns.size()) return nullptr;
  return &sections[sectionIndex]->patterns[channelIndex];
}

bool MIDIPatternSequence::unlink(PatternNode& pattern) {
  if (!pattern.link) return false;
  deleteTrack(pattern.link);
  pattern.link = MusicTrack{};
  return true;
}

void MIDIPatternSequence::releaseRendered(PatternNode& pattern) {
  if (unlink(pattern)) pattern.clearEvents();
}

// --- rendering -------------------------------------------------------------------------------

void MIDIPatternSequence::updateSequence() {
  deleteUnrenderedTracks();
  clear();
  for (std::size_t index = 0; index < sections.size(); ++index) updateSection(static_cast<uint16_t>(index));
}

void MIDIPatternSequence::updateSection(uint16_t sectionIndex) {
  if (sectionIndex >= sections.size()) {
    platform::printNow("Fehler: Mit der Anzahl der Sektionen stimmt etwas nicht.");
    return;
  }
  const std::shared_ptr<Section> section = sections[sectionIndex];
  if (!section) return;
  const std::size_t count = std::min<std::size_t>(section->patterns.size(), Section::channelCount);
  for (std::size_t channel = 0; channel < count; ++channel) {
    const std::shared_ptr<PatternNode> pattern = section->patterns[channel];
    if (!pattern || holdsOnlyPair(*pattern)) continue;
    renderPattern(pattern, static_cast<uint8_t>(channel), sectionIndex);
  }
}

void MIDIPatternSequence::updateTrack(uint8_t channelIndex) {
  if (channelIndex >= Section::channelCount) {
    platform::printNow("Fehler: Mit dem Pattern Index (Kanal) stimmt etwas nicht.");
    return;
  }
  for (std::size_t index = 0; index < sections.size(); ++index) {
    const auto sectionIndex = static_cast<uint16_t>(index);
    if (std::shared_ptr<PatternNode> pattern = getPattern(sectionIndex, channelIndex)) {
      renderPattern(pattern, channelIndex, sectionIndex);
    }
  }
}

void MIDIPatternSequence::updatePattern(uint16_t /*id*/) {}

void MIDIPatternSequence::renderPattern(const std::shared_ptr<PatternNode>& pattern, uint8_t channel,
                                        uint16_t sectionIndex) {
  // One pair, in front of everything at 0.0, so that reading routes every event of the track
  // into this pattern.
  std::vector<std::shared_ptr<EventNode>>& events = pattern->events;
  std::erase_if(events, isPairNode);
  pattern->addEvent(std::make_shared<MetaChannelPrefixEvent>(0.0, channel));
  pattern->addEvent(std::make_shared<MetaSequenceNumberEvent>(0.0, sectionIndex));
  std::rotate(events.begin(), events.end() - 2, events.end());

  pattern->channel = channel;
  pattern->offset = static_cast<double>(sectionIndex) * kSectionBeats;
  unlink(*pattern);
  const MusicTrack track = createTrack();
  if (!track) return;  // refused (and logged): the pattern stays unrendered
  pattern->link = track;
  patternNodeToMusicTrack(pattern, track);
}

void MIDIPatternSequence::deleteUnrenderedTracks() {
  // The tracks that updateSection() will replace stay until then; every other track goes: a
  // loaded or installed sequence's tracks, and the tracks of patterns that now hold nothing
  // but their pair.
  std::unordered_set<MusicTrack> kept;
  for (const std::shared_ptr<Section>& section : sections) {
    if (!section) continue;
    const std::size_t count = std::min<std::size_t>(section->patterns.size(), Section::channelCount);
    for (std::size_t channel = 0; channel < count; ++channel) {
      PatternNode* pattern = section->patterns[channel].get();
      if (!pattern || !pattern->link) continue;
      if (holdsOnlyPair(*pattern)) {
        pattern->link = MusicTrack{};
      } else {
        kept.insert(pattern->link);
      }
    }
  }
  // From the last track down: deleting a track moves the later ones.
  for (int index = getNumberOfTracks() - 1; index >= 0; --index) {
    const MusicTrack track = getTrack(index);
    if (track && !kept.contains(track)) deleteTrack(track);
  }
}

// --- overrides of MIDISequence ------------------------------------------------------------------

void MIDIPatternSequence::sequenceNodeToMusicSequence() {}

void MIDIPatternSequence::patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode,
                                                  MusicTrack musicTrack) {
  if (!getMusicSequence()) {
    platform::printNow("Fehler: Die Ziel Sequenz ist undefiniert.");
    return;
  }
  if (!patternNode) {
    platform::printNow("Fehler: Das Quell Pattern ist undefiniert.");
    return;
  }
  if (!musicTrack) {
    platform::printNow("Fehler: Die Ziel Spur ist undefiniert.");
    return;
  }
  // The writers look their track up by channel (system exclusive: track 0); while this pattern
  // is written every lookup answers its track.
  const ScopedValue<MusicTrack> filling(fillTrack_, musicTrack);
  for (const std::shared_ptr<EventNode>& event : patternNode->eventChildren()) {
    eventsToMusicTrack(event, musicTrack, 0.0);
  }
}

MusicTrack MIDIPatternSequence::getTrack(int trackIndex) {
  if (fillTrack_) return fillTrack_;
  return MIDISequence::getTrack(trackIndex);
}
