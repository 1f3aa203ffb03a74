#pragma once
// MIDISequence: one platform music sequence and, beside it, a node tree that holds the same
// events as objects. It makes, deletes, clears and looks up tracks, reads and sets track
// properties, keeps the song length and the tempo track, writes every kind of MIDI event into
// both the node tree and the platform track of its channel (telling its delegate about each
// write on the main queue), and stores and loads Standard MIDI Files.
//
// Construction has two phases: make() constructs the object and then runs initialize(), which
// calls the overridable create(numberOfTracks:) with 1, so that a subclass's override runs. A
// subclass writes its own factory the same way (construct, then initialize()) and extends
// initialize() by steps after the base's, as MIDISequence16 does. Sequences live in a
// std::shared_ptr: a delegate notice keeps its sequence alive until it has run.
//
// Ownership of the platform sequence: the object holds one reference to it. create() and
// loadFromFile() make their own; setMusicSequence() takes over the reference its caller hands
// in. Replacing the platform sequence or releasing the object drops that reference, and the
// platform sequence (with its events) goes when its last holder lets go; a sequence that
// someone else still holds keeps its events.
//
// The delegate is held weakly: a phrase owns its sequence and is that sequence's delegate, so
// holding it strongly would keep both alive for ever. A delegate that is gone is not called.
//
// Every failure is logged through safeprint (German lines) and the operation returns early;
// nothing throws. All calls come from one thread at a time (the main thread in the program).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/events/EventNodes.hpp"
#include "MIDISequences/events/MIDIRawDataExtension.hpp"
#include "MIDISequences/events/PatternNode.hpp"
#include "MIDISequences/events/SequenceNode.hpp"
#include "MIDISequences/events/TrackNode.hpp"
#include "MIDISequences/sequence/MakeInitialized.hpp"
#include "MIDISequences/sequence/SequenceFoundDelegate.hpp"
#include "platform/audio/RenderEvents.hpp"
#include "platform/core/Status.hpp"
#include "platform/core/Url.hpp"
#include "platform/music/MusicRecords.hpp"
#include "platform/music/MusicSequence.hpp"

class AUMIDIEventEx;
struct EventInfo;

class MIDISequence : public std::enable_shared_from_this<MIDISequence> {
 public:
  /// The MIDI channel that the reading walk found in one track.
  class ChannelAssignment {
   public:
    int index = 0;        ///< index of the platform track
    uint8_t channel = 0;  ///< channel of that track's channel messages
  };

  /// A new sequence with one platform track and a node tree of one track.
  static std::shared_ptr<MIDISequence> make();
  virtual ~MIDISequence();

  MIDISequence(const MIDISequence&) = delete;
  MIDISequence& operator=(const MIDISequence&) = delete;

  // --- stored state --------------------------------------------------------------------

  /// Ticks per quarter note of the program's files (the file writer passes 0, the platform's
  /// default, which is the same 480).
  const int16_t midiResolution = 480;
  /// Track limit that the reading walk warns about.
  uint16_t maxTracks = 16;
  /// Options for reading Standard MIDI Files; 1 is one track per MIDI channel.
  platform::MusicSequenceLoadFlags loadFlag = platform::kMusicSequenceLoadSMF_ChannelsToTracks;
  /// The node tree; present from construction on unless making the first platform sequence
  /// failed.
  std::shared_ptr<SequenceNode> sequenceNode;
  /// Song length in beats: the largest position handed to ensureSongLength() since
  /// construction, clear() or the start of a reading walk.
  double sequenceLength = 0;
  /// Tempo in beats per minute, kept by the tempo operations.
  double currentTempo = 120;
  /// One entry per track with an index 0 to 15 that the reading walk read, in reading order.
  std::vector<std::shared_ptr<ChannelAssignment>> channelAssignments;
  /// Program number per MIDI channel 0 to 15, written by the reading walk.
  std::vector<uint8_t> patches = std::vector<uint8_t>(16, 0);

  /// The listener, or null when none is set or it is gone.
  std::shared_ptr<SequenceFoundDelegate> getDelegate() const { return delegate_.lock(); }
  /// Sets the listener without owning it (null removes it).
  void setDelegate(const std::shared_ptr<SequenceFoundDelegate>& delegate) { delegate_ = delegate; }

  // --- tracks ----------------------------------------------------------------------------

  /// Replaces the platform sequence by a new one with `numberOfTracks` tracks and the node
  /// tree by one of as many tracks (one track for a count of 0).
  virtual void create(uint16_t numberOfTracks = 1);
  /// Adds a track at the end of the platform sequence; null on failure. The tree is unchanged.
  virtual platform::MusicTrack createTrack();
  /// Removes and disposes a platform track; later tracks move down. The tree is unchanged.
  virtual void deleteTrack(platform::MusicTrack track);
  /// Empties every platform track (the tempo track excepted) and sets the song length to 0.
  virtual void clear();
  /// Empties one platform track; a track without events is left alone silently.
  virtual void clear(platform::MusicTrack track);
  /// Index of a track in the platform sequence; 0 when it cannot be found.
  virtual uint32_t getTrackIndex(platform::MusicTrack track);

  // --- track properties -----------------------------------------------------------------
  // Getters return the value read, or their start value after a failure (offset -1.0, the
  // others 0 / false / an empty loop record), and hand a line to diagnose().

  virtual double getTrackLength(platform::MusicTrack track);
  virtual platform::MusicTrackLoopInfo getTrackLoopInfo(platform::MusicTrack track);
  virtual double getTrackOffsetTime(platform::MusicTrack track);
  virtual bool getTrackMuteStaus(platform::MusicTrack track);
  virtual bool getTrackSoloStatus(platform::MusicTrack track);
  virtual bool getTrackAutomatedParameters(platform::MusicTrack track);
  virtual int16_t getTrackTimeResolution(platform::MusicTrack track);
  /// Sets the track length; a negative value sets 0.
  virtual void setTrackLength(platform::MusicTrack track, double value = 4.0);
  /// Loops the track over `to` - `from` beats (4.0 when negative) `times` times (0: for ever).
  virtual void setLoopInfo(platform::MusicTrack track, double from, double to, int32_t times = 0);
  virtual void setOfssetTime(platform::MusicTrack track, double offset);
  virtual void setMuteStatus(platform::MusicTrack track, bool value);
  virtual void setSoloStatus(platform::MusicTrack track, bool value);
  /// Accepts any number of tracks and does nothing.
  virtual void setAutomatedParameters(const std::vector<platform::MusicTrack>& tracks = {});
  /// Accepts any number of tracks and does nothing.
  virtual void setTimeResolution(const std::vector<platform::MusicTrack>& tracks = {});

  /// Sink of the "Diagnose: " lines (the diagnostic console, discarded by default).
  void diagnose(const std::string& line) const;
  /// Whether diagnose() lines are kept: the per-event lines are built only then.
  bool diagnosing() const;

  // --- the platform sequence --------------------------------------------------------------

  /// Installs `sequence`, taking over one reference that the caller holds (a caller that goes
  /// on using it retains it first). The previous sequence's reference is dropped. The node
  /// tree is not rebuilt: run musicSequenceToSequenceNode() next. A null handle logs a warning.
  virtual void setMusicSequence(platform::MusicSequence sequence);
  /// The platform sequence (borrowed, no reference added); null when there is none.
  virtual platform::MusicSequence getMusicSequence();
  virtual std::shared_ptr<SequenceNode> getSequenceNode();
  /// The song length in beats.
  virtual double getLength();
  /// Number of platform tracks (tempo track not counted); -1 without a platform sequence.
  virtual int getNumberOfTracks();
  /// The platform track at an index; null (after logging) when there is none.
  virtual platform::MusicTrack getTrack(int trackIndex);

  // --- channel messages (each event function files a new node and calls its message
  // function; a message function writes a node into the platform track of its channel) ----

  virtual void createNoteEvent(double position, uint8_t channel, uint8_t note, uint8_t velocity,
                               uint8_t releaseVelocity, float duration);
  virtual void createNoteMessage(const std::shared_ptr<MidiNoteEvent>& event);
  virtual void createPolyphonicPressureEvent(double position, uint8_t channel, uint8_t number, uint8_t value);
  virtual void createPolyphonicPressureMessage(const std::shared_ptr<MidiPolyPressureEvent>& event);
  virtual void createControllerEvent(double position, uint8_t channel, uint8_t number, uint8_t value);
  virtual void createControllerMessage(const std::shared_ptr<MidiControllerEvent>& event);
  virtual void createProgramChangeEvent(double position, uint8_t channel, uint8_t value);
  virtual void createProgramChangeMessage(const std::shared_ptr<MidiProgramChangeEvent>& event);
  virtual void createAfterTouchEvent(double position, uint8_t channel, uint8_t value);
  virtual void createAfterTouchMessage(const std::shared_ptr<MidiChannelPressureEvent>& event);
  virtual void createPitchWheelEvent(double position, uint8_t channel, uint8_t msb, uint8_t lsb);
  virtual void createPitchWheelMessage(const std::shared_ptr<MidiPitchBendEvent>& event);

  // --- system exclusive and system messages (MIDISequenceSystemWriting.cpp) ---------------

  virtual void createSysExEvent(double position, uint16_t length, const std::vector<uint8_t>& data);
  virtual void createSysExMessage(const std::shared_ptr<SystemExclusiveEvent>& event);
  virtual void createSystemTimeCodeEvent(double position, uint8_t value);
  virtual void createSystemTimeCodeMessage(const std::shared_ptr<SystemTimeCodeEvent>& event);
  virtual void createSystemSongPositionPointerEvent(double position, uint8_t msb, uint8_t lsb);
  virtual void createSystemSongPositionPointerMessage(const std::shared_ptr<SystemSongPositionPointerEvent>& event);
  virtual void createSystemSongSelectEvent(double position, uint8_t value);
  virtual void createSystemSongSelectMessage(const std::shared_ptr<SystemSongSelectEvent>& event);
  virtual void createSystemTuneRequestEvent(double position);
  virtual void createSystemTuneRequestMessage(const std::shared_ptr<SystemTuneRequestEvent>& event);
  virtual void createSystemTimingClockEvent(double position);
  virtual void createSystemTimingClockMessage(const std::shared_ptr<SystemClockEvent>& event);
  virtual void createSystemStartEvent(double position);
  virtual void createSystemStartMessage(const std::shared_ptr<SystemStartEvent>& event);
  virtual void createSystemContinueEvent(double position);
  virtual void createSystemContinueMessage(const std::shared_ptr<SystemContinueEvent>& event);
  virtual void createSystemStopEvent(double position);
  virtual void createSystemStopMessage(const std::shared_ptr<SystemStopEvent>& event);
  virtual void createSystemActiveSensingEvent(double position);
  virtual void createSystemActiveSensingMessage(const std::shared_ptr<SystemActiveSensingEvent>& event);
  virtual void createSystemResetEvent(double position);
  virtual void createSystemResetMessage(const std::shared_ptr<SystemResetEvent>& event);

  // --- meta events (MIDISequenceMetaWriting.cpp) -------------------------------------------

  virtual void createMetaEvent(double position, int length, const std::vector<uint8_t>& data, uint8_t type);
  virtual void createMetaSequenceNumberEvent(double position, uint16_t value);
  virtual void createMetaSequenceNumberMessage(const std::shared_ptr<MetaSequenceNumberEvent>& event);
  virtual void createMetaTextEvent(double position, const std::string& text);
  virtual void createMetaTextMessage(const std::shared_ptr<MetaTextEvent>& event);
  virtual void createMetaCopyrightEvent(double position, const std::string& text);
  virtual void createMetaCopyrightMessage(const std::shared_ptr<MetaCopyrightEvent>& event);
  virtual void createMetaTrackNameEvent(double position, const std::string& text);
  virtual void createMetaTrackNameMessage(const std::shared_ptr<MetaTrackNameEvent>& event);
  virtual void createMetaInstrumentNameEvent(double position, const std::string& text);
  virtual void createMetaInstrumentNameMessage(const std::shared_ptr<MetaInstrumentNameEvent>& event);
  virtual void createMetaLyricsEvent(double position, const std::string& text);
  virtual void createMetaLyricsMessage(const std::shared_ptr<MetaLyricsEvent>& event);
  virtual void createMetaMarkerEvent(double position, const std::string& text);
  virtual void createMetaMarkerMessage(const std::shared_ptr<MetaMarkerEvent>& event);
  virtual void createMetaCuePointEvent(double position, const std::string& text);
  virtual void createMetaCuePointMessage(const std::shared_ptr<MetaCuePointEvent>& event);
  virtual void createMetaProgramNameEvent(double position, const std::string& text);
  virtual void createMetaProgramNameMessage(const std::shared_ptr<MetaProgramNameEvent>& event);
  virtual void createMetaDeviceNameEvent(double position, const std::string& text);
  virtual void createMetaDeviceNameMessage(const std::shared_ptr<MetaDeviceNameEvent>& event);

  virtual void createMetaChannelPrefixEvent(double position, uint8_t prefix);
  virtual void createMetaChannelPrefixMessage(const std::shared_ptr<MetaChannelPrefixEvent>& event);
  virtual void createMetaMidiPortEvent(double position, uint8_t port);
  virtual void createMetaMidiPortMessage(const std::shared_ptr<MetaMidiPortEvent>& event);
  virtual void createMetaEndOfTrackEvent(double position);
  virtual void createMetaEndOfTrackMessage(const std::shared_ptr<MetaEndOfTrackEvent>& event);
  virtual void createMetaSetTempoEvent(double position, uint8_t value1, uint8_t value2, uint8_t value3);
  virtual void createMetaSetTempoMessage(const std::shared_ptr<MetaSetTempoEvent>& event);
  virtual void createMetaSMTPOffsetEvent(double position, uint8_t hours, uint8_t minutes, uint8_t seconds,
                                         uint8_t frames, uint8_t fract);
  virtual void createMetaSMTPOffsetMessage(const std::shared_ptr<MetaSMTPOffsetEvent>& event);
  virtual void createMetaTimeSignatureEvent(double position, uint8_t numerator, uint8_t denumerator,
                                            uint8_t _8th, uint8_t _32nd);
  virtual void createMetaTimeSignatureMessage(const std::shared_ptr<MetaTimeSignatureEvent>& event);
  virtual void createMetaKeySignatureEvent(double position, uint8_t sf, uint8_t mi);
  virtual void createMetaKeySignatureMessage(const std::shared_ptr<MetaKeySignatureEvent>& event);
  virtual void createMetaSequencerSpecificEvent(double position, uint32_t length, const std::vector<uint8_t>& data);
  virtual void createMetaSequencerSpecificMessage(const std::shared_ptr<MetaSequencerSpecificEvent>& event);
  virtual void createUserEvent(double position);
  virtual void createExtraEvent(double position);

  // --- tempo and song length ------------------------------------------------------------

  /// Raises the song length to `length` when that is larger (NaN changes nothing).
  virtual void ensureSongLength(double length);
  /// Replaces every tempo event by one at beat 0.
  virtual void setTempo(double tempo);
  /// currentTempo.
  virtual double getTempo();
  /// Removes every extended tempo event from `track`; currentTempo becomes 120.
  virtual void removeTempoEvents(platform::MusicTrack track);
  /// The extended tempo events of `track` as tempo records (MIDISequenceRenderEvents.cpp).
  virtual std::vector<std::shared_ptr<AUMIDIEventEx>> getTempoEvents(platform::MusicTrack track, double samplerate);
  /// Adds one tempo change at `at` beats, leaving the others.
  virtual void setTempo(double tempo, double at);
  /// The platform sequence's tempo track; null when there is none.
  virtual platform::MusicTrack getTempoTrack();

  // --- render events at 120 beats per minute (MIDISequenceRenderEvents.cpp) ---------------

  /// The tempo records and one record per node (two per note) of every track, sorted by
  /// sample time, ids 0 to n - 1.
  std::vector<std::shared_ptr<AUMIDIEventEx>> nodesToAUMIDIEvent(double samplerate, uint8_t cable = 0);
  /// The nodes as the platform's three-byte render events, sorted by sample time.
  std::vector<platform::AUMIDIEvent> nodesToPlatformRenderEvents(double samplerate);
  /// Does nothing.
  void nodesToPhraseEvents();

  // --- node tree to platform sequence (MIDISequenceConversion.cpp) -------------------------

  virtual void sequenceNodeToMusicSequence();
  virtual void trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, platform::MusicTrack musicTrack);
  virtual void eventsToMusicTrack(const std::shared_ptr<EventNode>& event, platform::MusicTrack track,
                                  double offset = 0.0);
  virtual void trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& trackNode);
  virtual void patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode,
                                       platform::MusicTrack musicTrack);
  virtual void patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode);

  // --- what the reading walk recorded -----------------------------------------------------

  /// The channel of entry `channel` of channelAssignments (its position in the list); 0 past
  /// the end.
  virtual uint8_t getChannelAssignment(uint8_t channel);
  /// The program recorded for a channel 0 to 15; 0 for any other.
  virtual uint8_t getPatchForChannel(uint8_t channel);

  // --- reading the platform sequence into the tree (MIDISequenceReading.cpp) ---------------

  virtual void musicSequenceToSequenceNode();
  /// True when the track holds no event, or (after a line) when no track is given.
  virtual bool isEmpty(platform::MusicTrack track);
  virtual void iterateEvents(platform::MusicTrack track, int index);
  virtual void fillMetaData(const MIDIMetaEventEx& source, const std::shared_ptr<MetaEvent>& dest);
  virtual void fillSysExData(const MIDIRawDataEx& source, const std::shared_ptr<SystemExclusiveEvent>& dest);
  virtual void fillUserData(const MusicEventUserDataEx& source, const std::shared_ptr<UserEvent>& dest);

  // --- whole-sequence operations ----------------------------------------------------------

  /// Prints the platform's dump of the platform sequence at once.
  virtual void diagnostics();
  /// Logs three lines for a platform status: "Fehler: " and the status, the platform's
  /// description, and a German sentence.
  virtual void checkStatus(platform::OSStatus status);
  /// Writes the platform sequence as a Standard MIDI File (an existing file is replaced).
  /// Returns whether the file was written.
  virtual bool saveToFile(const platform::Url& url);
  /// Replaces the platform sequence by one read from a Standard MIDI File (one track per
  /// channel with the default loadFlag). When reading fails the sequence falls back to 16
  /// empty tracks and a new 16-track node tree. Returns whether the file was read. The node
  /// tree is not rebuilt: run musicSequenceToSequenceNode() next.
  virtual bool loadFromFile(const platform::Url& url);

 protected:
  friend std::shared_ptr<MIDISequence> makeInitialized<MIDISequence>();
  /// Sets the stored state only; make() (or a subclass factory) finishes with initialize().
  MIDISequence();
  /// The second phase of construction: create() with one track, through the override.
  virtual void initialize();

  /// Called before the platform sequence is dropped or replaced (a subclass stops what uses it).
  virtual void willReleaseMusicSequence() {}

  /// What the reading walks learn of a track before its events: length, loop, offset, mute,
  /// solo and automation, each through its getter (and its diagnostic line).
  void readTrackProperties(platform::MusicTrack track);

  /// "MIDISequence::Fehler: <status>. \n<sentence>".
  static std::string statusLine(platform::OSStatus status, const std::string& sentence);
  /// "MIDISequence::Warnung: <status>. \n<sentence>".
  static std::string warningLine(platform::OSStatus status, const std::string& sentence);
  /// "<number> Fehler: <status>. \n<sentence>": the numbered form of the subclasses' lines.
  static std::string numberedFailureLine(int number, platform::OSStatus status, const std::string& sentence);
  /// "<number> Warnung: <status>. \n<sentence>".
  static std::string numberedWarningLine(int number, platform::OSStatus status, const std::string& sentence);

  /// Drops the held platform sequence reference (after willReleaseMusicSequence()) and holds
  /// `adopted` instead, taking over its reference (null holds none).
  void replaceMusicSequence(platform::MusicSequence adopted);

  /// Posts `notify` to the main queue when a delegate is set now; when it runs, it calls the
  /// delegate set at that time, if any. The notice keeps the sequence alive until it has run.
  void postDelegateNotice(std::function<void(SequenceFoundDelegate&)> notify);

  // --- the writers' shared steps ---------------------------------------------------------

  /// The listener's callback for nodes of class Node.
  template <class Node>
  using FoundCallback = void (SequenceFoundDelegate::*)(const std::shared_ptr<Node>&);
  /// A message function: writes a node of class Node into the platform sequence.
  template <class Node>
  using MessageWriter = void (MIDISequence::*)(const std::shared_ptr<Node>&);

  /// Files `event` under the node-tree track of its channel (the tree clamps the index to its
  /// last track, with its warning). False when there is no tree (after a line) or no track.
  bool fileInTree(const std::shared_ptr<EventNode>& event);
  /// The end of an event function: files the new node in the tree, then hands it to its
  /// message function (through the override, if any).
  template <class Node>
  void fileAndWrite(const std::shared_ptr<Node>& event, MessageWriter<Node> write) {
    if (fileInTree(event)) (this->*write)(event);
  }
  /// Posts the notice that tells the delegate about a written node.
  template <class Node>
  void notifyFound(const std::shared_ptr<Node>& event, FoundCallback<Node> found) {
    postDelegateNotice([event, found](SequenceFoundDelegate& delegate) { (delegate.*found)(event); });
  }

  // --- walking a platform track (MIDISequenceReading.cpp, MIDISequenceTempo.cpp) -----------

  /// What a walk does after its visitor has seen an event.
  enum class WalkStep {
    next,   ///< move on to the next event
    again,  ///< visit the event the iterator stands on now (the visitor deleted the one it saw)
    stop,   ///< end the walk
  };
  /// What a walk found at the start of its track.
  enum class WalkStart {
    events,      ///< the track had events, and they were walked
    noEvents,    ///< the track is empty
    unanswered,  ///< the platform could not tell whether the track has events (logged)
    noIterator,  ///< no iterator could be made for the track (logged)
  };
  /// Sees one event that the platform describes, with the iterator that stands on it.
  using EventVisitor = std::function<WalkStep(const EventInfo& event, platform::MusicEventIterator iterator)>;

  /// Walks the events of `track` from the first with one iterator, handing `visit` each event
  /// that the platform describes; an event it cannot describe is passed over after
  /// `unreadableLine(status)`. The walk ends after the last event, when `visit` says stop, or
  /// (after a warning and checkStatus) when the iterator cannot tell whether another event
  /// follows or cannot move on, so it always ends.
  WalkStart walkEvents(platform::MusicTrack track, const std::function<std::string(platform::OSStatus)>& unreadableLine,
                       const EventVisitor& visit);
  /// Walks a tempo track, handing `visit` its extended tempo events; any other event is passed
  /// over with a warning, and an empty track gives one.
  void walkTempoEvents(platform::MusicTrack track, const EventVisitor& visit);

  /// Writes a meta image node (a plain MetaEvent whose data starts with a three-byte head) into
  /// the platform track of its channel: the bytes after the head with the node's type, then the
  /// notice and the song length. Shared by createMetaEvent() and the node-tree conversion.
  void writeMetaImage(const std::shared_ptr<MetaEvent>& event);

 private:
  /// The start of a walk: makes an iterator for `track` into `iterator` and asks whether it
  /// stands on an event, logging a failure of either step. Every answer but noIterator leaves
  /// an iterator for the caller to dispose of.
  WalkStart startWalk(platform::MusicTrack track, platform::MusicEventIterator* iterator);
  /// Writes a channel message record for `event` (shared path of the five channel kinds).
  bool writeChannelMessage(const EventNode& event, const char* noTrackLine, const char* sentence,
                           uint8_t data1, uint8_t data2);

  std::weak_ptr<SequenceFoundDelegate> delegate_;
  platform::MusicSequence musicSequence_;
};
