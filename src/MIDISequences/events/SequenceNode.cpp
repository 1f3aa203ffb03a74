/*
 * Builds and manages the root of the node tree. create() makes the node through make_shared, so
 * buildTracks() can give weak_from_this() to the tempo track and to every music track.
 * numberOfTracks is rewritten after each change to the list. getTrack() clamps the index against
 * that count, while the list size bounds the read. Messages go straight to the console.
 */
#include "MIDISequences/events/SequenceNode.hpp"

#include <algorithm>
#include <string>

#include "platform/core/Console.hpp"

namespace {

void printLimitError() {
  platform::printNow("Fehler: Die Anzahl der Spuren ist auf " +
                     std::to_string(SequenceNode::maxTracks) + " begrenzt");
}

}  // namespace

// Resets the static counter, so event uids restart at 1 in every tree built afterwards and can
// repeat uids of older trees.
SequenceNode::SequenceNode(Token) { counter = 1; }

std::shared_ptr<SequenceNode> SequenceNode::create() { return create(1); }

std::shared_ptr<SequenceNode> SequenceNode::create(uint16_t trackCount) {
  // The Token is private, so only create() can construct a node. The node must be owned by a
  // shared_ptr before buildTracks() calls weak_from_this(), which is empty otherwise.
  auto node = std::make_shared<SequenceNode>(Token{});
  node->buildTracks(trackCount);
  return node;
}

void SequenceNode::buildTracks(uint16_t trackCount) {
  tracks.clear();
  tempoTrack = std::make_shared<TrackNode>();
  tempoTrack->sequence = weak_from_this();
  tempoTrack->isTempoTrack = true;
  tempoTrack->channel = 255;
  // The first music track comes from addTrack() and sets numberOfTracks to 1. It is built before
  // the count is checked, which is why an oversized count still leaves one track.
  addTrack();

  if (trackCount > maxTracks) {
    printLimitError();
    return;
  }
  // Starts at 1 because track 0 exists already. Example: trackCount 3 gives channels 0, 1, 2;
  // trackCount 300 puts track 256 on channel 0 again.
  for (int i = 1; i < static_cast<int>(trackCount); ++i) {
    auto track = std::make_shared<TrackNode>();
    track->channel = static_cast<uint8_t>(i & 0xFF);  // channels wrap above 255
    track->sequence = weak_from_this();
    tracks.push_back(std::move(track));
  }
  numberOfTracks = static_cast<uint16_t>(tracks.size());
}

uint16_t SequenceNode::addTrack() {
  // Both the stored count and the list size are checked. A refusal returns 0, which is also the id
  // of a new track.
  if (numberOfTracks >= maxTracks || tracks.size() >= maxTracks) {
    printLimitError();
    return 0;
  }
  auto track = std::make_shared<TrackNode>();
  track->channel = 0;
  track->sequence = weak_from_this();
  tracks.push_back(track);
  numberOfTracks = static_cast<uint16_t>(tracks.size());
  return track->id;
}

void SequenceNode::removeTrack(uint16_t id) {
  auto it = std::find_if(tracks.begin(), tracks.end(),
                         [id](const auto& track) { return track && track->id == id; });
  if (it == tracks.end()) return;
  tracks.erase(it);
  numberOfTracks = static_cast<uint16_t>(tracks.size());
}

std::shared_ptr<TrackNode> SequenceNode::getrack(uint16_t id) const {
  for (const auto& track : tracks) {
    if (track && track->id == id) return track;
  }
  return nullptr;
}

std::shared_ptr<TrackNode> SequenceNode::getTrack(uint16_t index) const {
  const int n = numberOfTracks;
  int i = index;
  // Example: with 3 tracks, index 5 becomes 2, and the warning names 3, the count rather than the
  // index used.
  if (i >= n) {
    i = n - 1;
    platform::printNow("Warnung: Der Spur Index wurde auf das Maximum (" + std::to_string(n) +
                       ") gesetzt. ");
  }
  // Once removeTrack() has emptied the list, n is 0 and i becomes -1, so this returns null.
  if (i < 0 || i >= static_cast<int>(tracks.size())) return nullptr;
  return tracks[static_cast<std::size_t>(i)];
}

std::shared_ptr<TrackNode> SequenceNode::getTempoTrack() const { return tempoTrack; }

uint16_t SequenceNode::getTrackCount() const { return static_cast<uint16_t>(tracks.size()); }

std::vector<std::shared_ptr<TrackNode>> SequenceNode::children() const { return tracks; }

std::shared_ptr<TrackNode> SequenceNode::child(uint16_t index) const { return getTrack(index); }

void SequenceNode::clear() {
  if (tempoTrack) tempoTrack->clearEvents();
  for (const auto& track : tracks) {
    if (track) track->clear();
  }
}

void SequenceNode::diagnostics() const {
  const std::string plus37(37, '+');
  platform::printNow("\n\n" + plus37 + " Sequence " + plus37 + "START\n\n");
  platform::printNow(describeNode(*this));
  platform::printNow("\n\tTrack 0 / Tempo Track:");
  if (tempoTrack) tempoTrack->dumpout();
  platform::printNow("\nDie Anzahl der (Music) Tracks ist " + std::to_string(tracks.size()) + ".");
  platform::printNow("Tracks:");
  for (const auto& track : tracks) {
    if (!track) continue;
    platform::printNow("\n\tTrack " + describeNode(*track) + ":");
    track->dumpout();
  }
  platform::printNow("\n\n" + plus37 + " Sequence " + plus37 + "+STOP\n\n");
}
