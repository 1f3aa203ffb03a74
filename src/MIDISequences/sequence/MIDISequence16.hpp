#pragma once
// MIDISequence16: the sequence of 16 tracks in which track i carries MIDI channel i. Phrase
// files are loaded into one, the phrase mixer writes every new idea into one and an opened
// document has its platform sequence installed into one. Its own lines print at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "MIDISequences/sequence/MIDISequence.hpp"
#include "MIDISequences/sequence/MakeInitialized.hpp"

class MIDISequence16 : public MIDISequence {
 public:
  /// A copy of one event's platform record. Of the variable-length records (user data, meta,
  /// raw data) only the head and the first data byte are kept; an extended note's parameter
  /// pointer is not kept.
  using EventRecord = std::variant<platform::ExtendedNoteOnEvent, platform::ExtendedTempoEvent,
                                   platform::MusicEventUserData, platform::MIDIMetaEvent, platform::MIDINoteMessage,
                                   platform::MIDIChannelMessage, platform::MIDIRawData, platform::ParameterEvent>;

  /// One entry of a track listing.
  struct TimedMIDIEvent {
    uint32_t eventType = 0;        ///< the platform's music event type
    double eventTimeStamp = 0.0;   ///< beats
    std::optional<EventRecord> event;
  };

  /// A sequence with 16 platform tracks and a 16-track node tree.
  static std::shared_ptr<MIDISequence16> make();
  ~MIDISequence16() override;

  static constexpr uint8_t trackCount = 16;

  /// True when platform tracks 0 to 15 all exist.
  virtual bool checkTracks();
  /// The events of the track at an index, in track order (empty when there is no track).
  std::vector<TimedMIDIEvent> getTrackEvents(int trackIndex);
  /// The events of a platform track, in track order, with their time stamps and records.
  std::vector<TimedMIDIEvent> getTrackEvents(platform::MusicTrack track);
  /// Plays the platform sequence on a (silent) platform player. The player is kept, and it is
  /// stopped and disposed before the platform sequence is replaced or the object goes.
  void play();

 protected:
  friend std::shared_ptr<MIDISequence16> makeInitialized<MIDISequence16>();
  MIDISequence16();
  void initialize() override;
  void willReleaseMusicSequence() override;

 private:
  void releasePlayer();

  platform::MusicPlayer player_;
};
