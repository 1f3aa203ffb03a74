// AUMIDISequencer: transport, timing and the per-buffer path.
#include "MIDISequences/AUMIDISequencer.hpp"

std::vector<platform::AUMIDIEvent> AUMIDISequencer::processInternal(int64_t, int64_t) { return {}; }
// Returns the stored sample position field directly, with no conversion from beats or seconds.
int64_t AUMIDISequencer::getCurrentPositionInSamples() { return sequencerPositionV_; }
// Returns the stored duration field in samples as it stands.
int64_t AUMIDISequencer::getDurationInSamples() { return durationInSamples_; }
double AUMIDISequencer::getCurrentPositionInBeats() { return 0; }
double AUMIDISequencer::getDurationInBeats() { return durationInBeats_; }
double AUMIDISequencer::getPositionInSeconds() { return 0; }
double AUMIDISequencer::getDurationInSeconds() { return 0; }
double AUMIDISequencer::getCurrentTimeInSeconds() { return 0; }
double AUMIDISequencer::getProgress() { return 0; }
void AUMIDISequencer::setTempoFactor(double) {}
// Returns the tempoFactor field as stored; getRate below likewise returns the tempoRate field.
double AUMIDISequencer::getTempoFactor() { return tempoFactor; }
void AUMIDISequencer::setRate(double) {}
double AUMIDISequencer::getRate() { return tempoRate; }
void AUMIDISequencer::start(int64_t) {}
void AUMIDISequencer::stop() {}
void AUMIDISequencer::pause() {}
void AUMIDISequencer::_continue() {}
// Playing is read only from the stopped flag: whenever stopped is false this reports true,
// whatever else the transport holds.
bool AUMIDISequencer::isPlaying() { return !stopped; }
void AUMIDISequencer::seekToPosition(double) {}
void AUMIDISequencer::seekToEvent(int64_t) {}
void AUMIDISequencer::rewind() {}
int64_t AUMIDISequencer::filePositionAt(int64_t) const { return 0; }
void AUMIDISequencer::endOfFile(int64_t, bool) {}
