/*
 * Drives the engine's sequencer: loads Standard MIDI File content from a URL, from a parsed
 * 16-track sequence or from raw bytes, routes its tracks to audio units and runs the transport.
 * The URL loaders stop playback and reset the lengths and program lists; the routing calls then
 * gather the longest track lengths, which the progress timer and the length queries rely on.
 * start() and play() schedule the timer and stop() ends it. Each tick either posts progress or, at
 * or past the routed length in beats, stops and posts completion. Operations that need the
 * engine's sequencer check for it first, log, and return a neutral value without it.
 */
#include "MIDISequences/playback/MIDISequencer.hpp"

#include <algorithm>
#include <limits>

#include "Common/Logging.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/MainQueue.hpp"

namespace {

// Ticks per quarter note used when sequenceData() turns a music sequence into file bytes.
constexpr int16_t kResolution = 480;

}  // namespace

// The constructor is protected, so make_shared cannot reach it and plain new is used; the object
// must live in a shared_ptr because post(), the timer and loadMIDIFileAndParse() call
// shared_from_this().
std::shared_ptr<MIDISequencer> MIDISequencer::make() { return std::shared_ptr<MIDISequencer>(new MIDISequencer()); }

// --- set-up ---------------------------------------------------------------------------------------

void MIDISequencer::connect(const std::shared_ptr<platform::AVAudioEngine>& engine) {
  // A null engine is stored too, but an existing sequencer_ is kept, so playback goes on with the
  // sequencer made for the earlier engine.
  engine_ = engine;
  if (!engine_) {
    debugprint("MIDISequencer::connect() : WARNING: The engine was set to nil.");
    return;
  }
  // Only the first non-null engine creates the sequencer; later engines never rebuild it.
  if (!sequencer_) sequencer_ = platform::AVAudioSequencer::make(engine_);
}

void MIDISequencer::connect(const std::shared_ptr<platform::AVAudioUnit>& unit) { unit_ = unit; }

// Returns true when the caller must give up; the log line names the calling operation.
bool MIDISequencer::missingSequencer(const char* operation) {
  if (sequencer_) return false;
  debugprint(std::string("MIDISequencer::") + operation + "() : ERROR: sequencer is nil");
  return true;
}

// --- loading --------------------------------------------------------------------------------------

void MIDISequencer::resetPatches() {
  // Both program lists restart as [0], so foundProgramChangeEvent() never adds program 0 again.
  melodicPatches_.assign(1, 0);
  rhythmicPatches_.assign(1, 0);
  patches_.assign(16, 0);
}

// The reset and stop() run even without a sequencer; stop() does nothing when nothing plays.
void MIDISequencer::loadMIDIFile(const platform::Url& url) {
  resetPatches();
  stop();
  lengthInSeconds_ = 0;
  lengthInBeats_ = 0;
  if (!sequencer_) return;
  if (auto error = sequencer_->loadFromURL(url, platform::kMusicSequenceLoadSMF_ChannelsToTracks)) {
    platform::printNow("MIDISequencer::loadMIDIFile() : ERROR: The MIDI file could not be loaded: " +
                       error->description);
    return;
  }
  debugprint("MIDISequencer::loadMIDIFile() : The following file was loaded into the sequencer: " +
             url.absoluteString());
  currentMIDIFile_ = url;
  // Without a unit the file is loaded but neither routed nor prepared, and the lengths stay 0
  // until a setTrackPorts() call.
  if (unit_) {
    setTrackPorts();
    sequencer_->prepareToPlay();
  }
}

void MIDISequencer::loadMIDIFileAndParse(const platform::Url& url) {
  resetPatches();
  stop();
  lengthInSeconds_ = 0;
  lengthInBeats_ = 0;
  if (!sequencer_) {
    debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: sequencer is nil");
    return;
  }
  auto parsed = MIDISequence16::make();
  // The listener is set before the read so that the program changes found during loadFromFile()
  // reach foundProgramChangeEvent().
  parsed->setDelegate(shared_from_this());
  // A file that cannot be read ends here: playing the empty stand-in would only be silence.
  if (!parsed->loadFromFile(url)) {
    debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: The MIDI file could not be loaded: " +
               url.absoluteString());
    return;
  }
  parsed->musicSequenceToSequenceNode();
  // sequences and musicSequence_ take the new parse before the byte conversion, so a failed
  // conversion below still leaves them pointing at it.
  sequences = parsed;
  musicSequence_ = parsed->getMusicSequence();
  auto data = sequenceData(musicSequence_);
  if (!data) {
    debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: Could not receive data from music sequence.");
    return;
  }
  if (auto error = sequencer_->loadFromData(*data, platform::kMusicSequenceLoadSMF_ChannelsToTracks)) {
    debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: The external sequencer could not load Data. Status: " +
               error->description);
    return;
  }
  debugprint("MIDISequencer::loadMIDIFileAndParse() : The external sequencer was loaded with data.");
  currentMIDIFile_ = url;
  if (unit_) {
    setTrackPorts();
    sequencer_->prepareToPlay();
  }
}

void MIDISequencer::loadFromSequence(const std::shared_ptr<MIDISequence16>& sequence) {
  std::optional<std::vector<uint8_t>> data;
  // A null sequence leaves data empty and takes the same error path as a failed conversion.
  if (sequence) data = sequenceData(sequence->getMusicSequence());
  if (!data) {
    debugprint("MIDISequencer::loadFromSequence() : ERROR: Could not receive data from music sequence.");
    return;
  }
  loadFromData(*data);
}

// Lengths, routing and currentMIDIFile_ stay as they were; only prepareToPlay() follows the load.
void MIDISequencer::loadFromData(const std::vector<uint8_t>& data) {
  if (missingSequencer("loadFromData")) return;
  if (auto error = sequencer_->loadFromData(data, platform::kMusicSequenceLoadSMF_ChannelsToTracks)) {
    debugprint("MIDISequencer::loadFromSequence() : ERROR: The external sequencer could not load Data. Status: " +
               error->description);
    return;
  }
  debugprint("MIDISequencer::loadFromSequence() : The external sequencer was loaded with data.");
  platform::printNow(sequencer_->tracksDescription());
  sequencer_->prepareToPlay();
}

// The erase flag lets the conversion overwrite whatever the buffer already held; any status other
// than noErr yields nullopt.
std::optional<std::vector<uint8_t>> MIDISequencer::sequenceData(platform::MusicSequence sequence) {
  std::vector<uint8_t> data;
  const platform::OSStatus status = platform::MusicSequenceFileCreateData(
      sequence, platform::kMusicSequenceFile_MIDIType, platform::kMusicSequenceFileFlags_EraseFile, kResolution, &data);
  if (status != platform::noErr) {
    debugprint("MIDISequencer::sequenceData() : Error: Could not convert music sequence to data. Status: " +
               std::to_string(status));
    return std::nullopt;
  }
  return data;
}

// --- routing --------------------------------------------------------------------------------------

void MIDISequencer::takeLengths(const platform::AVMusicTrack& track) {
  // Keeps the maximum over all tracks and over every routing since the last reset, so the piece's
  // length is its longest track.
  if (track.lengthInSeconds() > lengthInSeconds_) lengthInSeconds_ = track.lengthInSeconds();
  if (track.lengthInBeats() > lengthInBeats_) lengthInBeats_ = track.lengthInBeats();
}

void MIDISequencer::lengthsLine() {
  debugprint("lengthInSeconds: " + platform::formatDouble(lengthInSeconds_) +
             ", lengthInBeats: " + platform::formatDouble(lengthInBeats_));
}

// Routes the tempo track as well as every track to unit_.
void MIDISequencer::setTrackPorts() {
  if (!unit_) {
    debugprint("MIDISequencer::setTrackPorts() : ERROR: The synthesizer is nil.");
    return;
  }
  if (missingSequencer("setTrackPorts")) return;
  sequencer_->tempoTrack()->setDestinationAudioUnit(unit_);
  for (const auto& track : sequencer_->tracks()) {
    takeLengths(*track);
    // Logs the running maximum after each track, so the last line shows the full length.
    lengthsLine();
    track->setDestinationAudioUnit(unit_);
  }
}

void MIDISequencer::setTrackPorts(const std::vector<std::shared_ptr<platform::AVAudioUnit>>& units) {
  if (units.empty()) {
    debugprint("MIDISequencer::setTrackPorts() : ERROR: The unit list is empty.");
    return;
  }
  if (missingSequencer("setTrackPorts")) return;
  if (!sequences) {
    debugprint("MIDISequencer::setTrackPorts() : ERROR: There is no parsed sequence.");
    return;
  }
  sequencer_->tempoTrack()->setDestinationAudioUnit(units.front());
  const auto& tracks = sequencer_->tracks();
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    takeLengths(*tracks[i]);
    lengthsLine();
    // The index is clamped to 255 to fit getChannelAssignment()'s byte parameter.
    const auto index = static_cast<uint8_t>(std::min<std::size_t>(i, std::numeric_limits<uint8_t>::max()));
    const uint8_t channel = sequences->getChannelAssignment(index);
    // Routing stops at the first track whose channel has no unit: with three units, a track on
    // channel 9 ends the loop, the tracks before it stay routed and the later ones keep their old
    // destinations.
    if (channel >= units.size()) {
      debugprint("MIDISequencer::setTrackPorts() : ERROR: The unit count is smaller than the channel number.");
      return;
    }
    tracks[i]->setDestinationAudioUnit(units[channel]);
  }
}

void MIDISequencer::setTrackPorts(const std::shared_ptr<platform::AVAudioUnit>& unit) {
  debugprint("MIDISequencer::setTrackPorts()");
  // unit_ is replaced even when the sequencer is missing.
  unit_ = unit;
  if (missingSequencer("setTrackPorts")) return;
  const auto& tracks = sequencer_->tracks();
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    takeLengths(*tracks[i]);
    // Only the first track's running length is logged.
    if (i == 0) {
      debugprint(" - track " + std::to_string(i) + " lengthInSeconds: " + platform::formatDouble(lengthInSeconds_) +
                 ", lengthInBeats: " + platform::formatDouble(lengthInBeats_));
    }
    tracks[i]->setDestinationAudioUnit(unit);
  }
}

// channel is used as a track index into the sequencer's track list.
void MIDISequencer::setTrackPort(int channel, const std::shared_ptr<platform::AVAudioUnit>& unit) {
  if (channel < 0 || channel > 15) {
    debugprint("MIDISequencer::setTrackPort() : ERROR: Channel out of index.");
    return;
  }
  if (missingSequencer("setTrackPort")) return;
  const auto& tracks = sequencer_->tracks();
  if (static_cast<std::size_t>(channel) >= tracks.size()) {
    debugprint("MIDISequencer::setTrackPort() : ERROR: Track count is smaller than channel.");
    return;
  }
  tracks[static_cast<std::size_t>(channel)]->setDestinationAudioUnit(unit);
}

// --- transport ------------------------------------------------------------------------------------

bool MIDISequencer::isPlaying() { return sequencer_ && sequencer_->isPlaying(); }

bool MIDISequencer::start() {
  if (missingSequencer("start")) return false;
  // stop() also ends the timer and posts "stop" before the new "play".
  if (sequencer_->isPlaying()) stop();
  sequencer_->setCurrentPositionInBeats(0);
  if (auto error = sequencer_->start()) {
    platform::printNow("MIDISequencer::start() : Error: The sequencer could not be started: " + error->description);
    return false;
  }
  // Started only after a successful start, so a failure leaves no timer ticking.
  setupTimer();
  post([](MIDISequencerDelegate& d) { d.onSequencerStateChanged("play"); });
  platform::printNow("MIDISequencer::start() : The sequencer is playing.");
  return true;
}

bool MIDISequencer::pause() {
  if (missingSequencer("pause")) return false;
  if (sequencer_->isPlaying()) {
    sequencer_->stop();
    post([](MIDISequencerDelegate& d) { d.onSequencerStateChanged("pause"); });
  }
  // Read even when nothing was playing; play() resumes from this value.
  currentPosition_ = sequencer_->currentPositionInBeats();
  platform::printNow("MIDISequencer::pause() : The sequencer was paused.");
  return true;
}

bool MIDISequencer::play() {
  if (missingSequencer("play")) return false;
  if (sequencer_->isPlaying()) stop();
  sequencer_->setCurrentPositionInBeats(currentPosition_);
  if (auto error = sequencer_->start()) {
    // After a failed resume the position goes back to beat 0 rather than staying at the remembered
    // one.
    sequencer_->setCurrentPositionInBeats(0);
    platform::printNow("MIDISequencer::play() : Error: The sequencer could not be started. Status: " +
                       error->description);
    return false;
  }
  setupTimer();
  post([](MIDISequencerDelegate& d) { d.onSequencerStateChanged("play"); });
  platform::printNow("MIDISequencer::play() : The sequencer is playing / continuing.");
  return true;
}

bool MIDISequencer::stop() {
  // Returns false without a sequencer or while not playing; the timer is then left as it is, as
  // after pause().
  if (!isPlaying()) return false;
  sequencer_->stop();
  stopTimer();
  sequencer_->setCurrentPositionInBeats(0);
  post([](MIDISequencerDelegate& d) { d.onSequencerStateChanged("stop"); });
  platform::printNow("MIDISequencer::stop() : The sequencer was stopped.");
  return true;
}

// --- progress timer and notices -------------------------------------------------------------------

template <typename Notify>
void MIDISequencer::post(Notify notify) {
  if (!delegate) return;
  // Capturing shared_from_this() keeps the object alive until the notice runs, and delegate is
  // read at run time, so clearing it after posting cancels the notice.
  platform::MainQueue::async([self = shared_from_this(), notify] {
    if (auto receiver = self->delegate) notify(*receiver);
  });
}

void MIDISequencer::setupTimer() {
  // The old timer is invalidated first so that only one timer ticks and holds the object.
  if (timer_) timer_->invalidate();
  // The timer holds this object until it is invalidated.
  timer_ = platform::scheduledTimer(kTimerInterval,
                                    [self = shared_from_this()](platform::RepeatingTimer&) { self->onTimer(); });
}

void MIDISequencer::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
}

void MIDISequencer::onTimer() {
  if (!sequencer_) return;
  const double position = sequencer_->currentPositionInBeats();
  // lengthInBeats_ comes from the last routing; at 0 (nothing routed since the last reset) the
  // first tick ends playback and reports completion.
  if (position >= lengthInBeats_) {
    stop();
    post([](MIDISequencerDelegate& d) { d.onSequencerComplete(); });
    return;
  }
  if (!delegate) return;
  platform::MainQueue::async([self = shared_from_this(), position] {
    // lengthInBeats_ is read when the notice runs, not when the tick fires.
    if (auto receiver = self->delegate) receiver->onSequencerProgress(position, self->lengthInBeats_);
  });
}

// --- queries and settings -------------------------------------------------------------------------

double MIDISequencer::getPosition() {
  if (missingSequencer("getPosition")) return 0.0;
  // Compares seconds with getLength(), which is 1.0 while no length is known: with no routing, any
  // position past 1 second rewinds to beat 0.
  if (sequencer_->currentPositionInSeconds() > getLength()) {
    if (sequencer_->isPlaying()) stop();
    sequencer_->setCurrentPositionInBeats(0);
    platform::printNow("MIDISequencer::getPosition() : The sequencer has been finished.");
  }
  return sequencer_->currentPositionInBeats();
}

// Falls back to 1.0 so that callers always get a positive length.
double MIDISequencer::getLength() { return lengthInSeconds_ > 0 ? lengthInSeconds_ : 1.0; }

double MIDISequencer::getBeats() { return lengthInBeats_ > 0 ? lengthInBeats_ : 1.0; }

double MIDISequencer::getTime() {
  if (missingSequencer("getTime")) return 0.0;
  return sequencer_->currentPositionInSeconds();
}

platform::PropertyListDictionary MIDISequencer::getInfo() {
  if (missingSequencer("getInfo")) return {};
  return sequencer_->userInfo();
}

void MIDISequencer::setTempo(float factor) {
  if (missingSequencer("setTempo")) return;
  // A rate multiplier on the piece's own tempo: 2.0 plays at twice the speed.
  sequencer_->setRate(factor);
}

void MIDISequencer::setPosition(float value) {
  if (missingSequencer("setPosition")) return;
  sequencer_->setCurrentPositionInBeats(static_cast<double>(value));
}

// --- programs -------------------------------------------------------------------------------------

uint8_t MIDISequencer::getPatch(int channel) const {
  // Guards the 16-entry patches_ table.
  if (channel < 0 || channel > 15) return 0;
  return patches_[static_cast<std::size_t>(channel)];
}

void MIDISequencer::foundProgramChangeEvent(const std::shared_ptr<MidiProgramChangeEvent>& event) {
  if (!event || event->channel > 15) return;
  // The last program change of a channel wins; melodicPatches_ keeps first appearances: programs
  // 5, 0 and 5 give [0, 5].
  patches_[event->channel] = event->value;
  if (std::find(melodicPatches_.begin(), melodicPatches_.end(), event->value) == melodicPatches_.end()) {
    melodicPatches_.push_back(event->value);
  }
}
