#pragma once
// MIDIPatternSequence: an arrangement kept as a list of sections. A section covers 4 beats
// (section s starts at beat 4 × s) and holds 16 patterns, pattern i carrying MIDI channel i.
//
// Rendering writes each pattern into a platform track of its own (the pattern's `link`). The
// track begins, at beat 0.0, with a channel-prefix meta event naming the pattern's channel and
// a sequence-number meta event naming its section; every rendering replaces that pair at the
// front of the pattern's event list, so a pattern carries exactly one pair. The other events
// keep their own positions (beats from the start of the whole sequence); a pattern's `offset`
// only records where its section starts. A Standard MIDI File written from the sequence holds
// one track per rendered pattern and is loaded without splitting tracks by channel.
//
// Construction is two-phase: make() constructs and then runs initialize(), which removes the
// base's track, appends section 0 (its pattern 0 holds a "New Pattern" name event) and renders
// it. At most MAXSECTIONS sections exist, so every section index and count fits 16 bits.
//
// Replacing the platform sequence (create, setMusicSequence, loading) drops every pattern's
// link without a platform call: those tracks belonged to the old sequence.
//
// Its own lines are printed at once, one line each; the base's writers log as they always do.
// Everything runs synchronously on the caller's thread; the pattern delegate is held weakly and
// called synchronously.
#include <cstdint>
#include <memory>
#include <vector>

#include "MIDISequences/events/PatternNode.hpp"
#include "MIDISequences/patterns/PatternSequenceDelegate.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"
#include "MIDISequences/sequence/MakeInitialized.hpp"

class MIDIPatternSequence : public MIDISequence {
 public:
  /// Four beats of the arrangement: one pattern per MIDI channel.
  class Section {
   public:
    /// A section with 16 new patterns; pattern 0 holds a "New Pattern" name event at 0.0.
    Section();
    /// Empties its patterns' events, also those of patterns that a caller still holds.
    virtual ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    /// Pattern i is the pattern of MIDI channel i.
    std::vector<std::shared_ptr<PatternNode>> patterns;
    static constexpr int channelCount = 16;

    /// Appends 16 new patterns and names pattern 0 "New Pattern".
    virtual void create();
    /// Empties the events of every pattern.
    virtual void clear();
  };

  /// The most sections a pattern sequence holds.
  static constexpr uint16_t MAXSECTIONS = 16384;

  /// A pattern sequence of one section, rendered into one track.
  static std::shared_ptr<MIDIPatternSequence> make();
  ~MIDIPatternSequence() override;

  // --- stored state --------------------------------------------------------------------

  /// Told about appended and deleted sections; held weakly (gone: not called).
  std::weak_ptr<PatternSequenceDelegate> pattern_delegate;
  /// The sections in time order.
  std::vector<std::shared_ptr<Section>> sections;
  /// Section index that reading routes events to.
  uint16_t currentPatternIndex = 0;
  /// Channel (pattern) index that reading routes events to.
  uint8_t currentChannelIndex = 0;
  /// The pattern that reading routed its last event to.
  std::shared_ptr<PatternNode> currentPattern;

  // --- reading and writing the whole arrangement ------------------------------------------

  /// Deletes every section and empties the node tree, then reads the platform sequence into
  /// sections and patterns with musicSequenceToSequenceNode().
  virtual void musicTrackToPatterns();
  /// updateSequence().
  virtual void patternsToMusicSequence();

  // --- sections ----------------------------------------------------------------------------

  /// Appends a new section and tells the delegate the new count. At MAXSECTIONS it prints an
  /// error and appends nothing. While the sequence is read, the new section's pattern 0 gets no
  /// "New Pattern" name.
  virtual void createSection();
  /// Clears the section, removes it (later sections move up) and tells the delegate its index.
  virtual void deleteSection(uint16_t at);
  /// Deletes the section's rendered tracks and empties its patterns.
  virtual void clearSection(uint16_t at);
  /// Deletes every section, each time the first one.
  virtual void clearAllSections();
  /// Accepts its arguments and changes nothing.
  virtual void moveSection(uint16_t from, uint16_t to);
  /// Accepts its argument and changes nothing.
  virtual void muteSection(uint16_t at);
  /// Accepts its argument and changes nothing.
  virtual void soloSection(uint16_t at);

  // --- patterns ------------------------------------------------------------------------------

  /// The pattern of a section and channel. Missing sections are appended first (each one told
  /// to the delegate), then the channel is tested: null for a channel of 16 or more. An index
  /// of MAXSECTIONS or more appends nothing and gives null.
  virtual std::shared_ptr<PatternNode> getPattern(uint16_t sectionIndex, uint8_t channelIndex);
  /// Puts `patternNode` into the slot, which must exist. A rendered pattern leaving the slot
  /// loses its track, its link and its events; the given pattern keeps all its fields. Setting
  /// the pattern that is already in the slot changes nothing.
  virtual void setPattern(const std::shared_ptr<PatternNode>& patternNode, uint16_t sectionIndex,
                          uint8_t channelNode);
  /// Accepts its arguments and changes nothing.
  virtual void copyPattern(const std::shared_ptr<PatternNode>& patternNode, uint16_t sectionIndex,
                           uint8_t channelNode);
  /// Deletes a rendered pattern's track and empties it; a pattern never rendered keeps its events.
  virtual void clearPattern(uint16_t sectionIndex, uint8_t channelIndex);
  /// Accepts its arguments and changes nothing.
  virtual void movePattern(uint16_t sectionIndexFrom, uint8_t channelIndexFrom, uint16_t sectionIndexTo,
                           uint8_t sectionIndexIndex);
  /// Accepts its arguments and changes nothing.
  virtual void soloPattern(uint16_t sectionIndexFrom, uint8_t channelIndexFrom, uint16_t sectionIndexTo,
                           uint8_t sectionIndexIndex);
  /// Accepts its arguments and changes nothing.
  virtual void mutePattern(uint16_t sectionIndexFrom, uint8_t channelIndexFrom, uint16_t sectionIndexTo,
                           uint8_t sectionIndexIndex);
  /// Accepts its argument and changes nothing.
  virtual void muteTrack(uint8_t at);
  /// Accepts its argument and changes nothing.
  virtual void soloTrack(uint8_t at);

  // --- rendering ----------------------------------------------------------------------------

  /// Deletes the tracks that no pattern to be rendered links (a pattern holding nothing but its
  /// pair loses its link), empties the others, then renders every section. Afterwards the
  /// sequence holds one track per rendered pattern.
  virtual void updateSequence();
  /// Renders each pattern of the section that holds more than its channel-prefix and
  /// sequence-number pair into a new track (its previous track is deleted).
  virtual void updateSection(uint16_t sectionIndex);
  /// Renders the pattern of one channel in every section, empty ones included.
  virtual void updateTrack(uint8_t channelIndex);
  /// Accepts its argument and changes nothing.
  virtual void updatePattern(uint16_t id);

  // --- overrides of MIDISequence --------------------------------------------------------------

  /// Does nothing: the patterns, not the node tree, are rendered into the tracks.
  void sequenceNodeToMusicSequence() override;
  /// Writes the pattern's events, in list order and at their own positions, into `musicTrack`
  /// (every one of them, whatever its channel). The track is not emptied first and no track
  /// property is set.
  void patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode,
                               platform::MusicTrack musicTrack) override;
  /// Reads the platform sequence, the tempo track first and then the tracks below maxTracks,
  /// into sections and patterns (MIDIPatternSequenceReading.cpp). Starts routing at section 0,
  /// channel 0; the sections, the node tree, the patches and the tempo are left as they are, so
  /// a second reading adds every node again. Sections made while reading are not named.
  void musicSequenceToSequenceNode() override;
  /// Reads one track (index -1: the tempo track) event by event. Each event becomes its node:
  /// tempo events go to the tree's tempo track, user events to the tree track of `index`
  /// (track 0 for the tempo track), and every other node to the pattern that the last
  /// sequence-number and channel-prefix events named (section currentPatternIndex, channel
  /// currentChannelIndex), or, while they name none, to the tree track of `index`. The
  /// delegate hears of each node at once.
  void iterateEvents(platform::MusicTrack track, int index) override;
  /// While a pattern is written, the track being filled (for every index); otherwise the base's.
  platform::MusicTrack getTrack(int trackIndex) override;
  /// Renders every section, then writes the platform sequence as a Standard MIDI File.
  bool saveToFile(const platform::Url& url) override;
  /// Reads a Standard MIDI File (one track per file track), then musicTrackToPatterns(). Returns
  /// whether the file was read; a file that cannot be read leaves no sections.
  bool loadFromFile(const platform::Url& url) override;

 protected:
  friend std::shared_ptr<MIDIPatternSequence> makeInitialized<MIDIPatternSequence>();
  MIDIPatternSequence();
  void initialize() override;
  void willReleaseMusicSequence() override;

 private:
  /// The slot of a section and channel, or null after the index line.
  std::shared_ptr<PatternNode>* patternSlot(uint16_t sectionIndex, uint8_t channelIndex);
  /// Puts the pair first, sets channel and offset, and writes the pattern into a new track
  /// that replaces its linked one. A refused track leaves the pattern unrendered.
  void renderPattern(const std::shared_ptr<PatternNode>& pattern, uint8_t channel, uint16_t sectionIndex);
  /// Deletes the pattern's linked track and drops the link; false when it had none.
  bool unlink(PatternNode& pattern);
  /// A rendered pattern loses its track, its link and its events; any other stays as it is.
  void releaseRendered(PatternNode& pattern);
  /// Deletes every platform track but those of the patterns that updateSection() renders.
  void deleteUnrenderedTracks();

  /// The track that getTrack() answers while a pattern is written (null otherwise).
  platform::MusicTrack fillTrack_;
  /// False while reading: the sections it makes hold only what the file holds.
  bool nameNewSections_ = true;
};
