// The meta-event writers of MIDISequence and its user and extra placeholder events.
//
// The typed writers come in pairs: the event function builds the meta node, files it under
// node-tree track 0 and hands it to its message function; every message function writes its
// node through one meta-message path into the platform track of the node's channel, by way of a
// payload holder that carries at most 1024 payload bytes, and posts the delegate notice. Meta
// messages leave the song length alone.
//
// The generic writer createMetaEvent() takes a meta event as a byte image with a three-byte head
// and writes the bytes after the head; it grows the song length like the channel writers.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Common/Logging.hpp"
#include "MIDISequences/MIDISequence.hpp"
#include "MIDISequences/MyMetaEvent.hpp"
#include "platform/core/Format.hpp"

using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;

namespace {

// Logged when the platform track for a node's channel, or track 0 for the placeholder writers,
// cannot be obtained; shared by the record path, the image writer and both placeholder writers.
const char* const kNoTrack = "MIDISequence::Fehler: Die Spur ist undefiniert.";
// Logged by writeMetaImage() when the node holds no bytes at all, whatever its stated length.
const char* const kNoData = "MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt.";

/// Bytes of a meta image in front of its payload: 0xFF, the type and one length byte.
constexpr std::size_t kMetaImageHead = 3;
/// The largest length a Standard MIDI File can state for one event's data.
constexpr std::size_t kMaxEventDataLength = 0x0FFFFFFF;

/// Files `event` under the node-tree track of its channel. False (after a line) without a tree.
bool fileInTree(const std::shared_ptr<SequenceNode>& tree, const std::shared_ptr<EventNode>& event) {
  // Without a tree the caller returns at once, so the node is neither filed nor written to the
  // platform.
  if (!tree) {
    safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert.");
    return false;
  }
  // The channel chooses the node-tree track, just as writeMetaRecord() and writeMetaImage() choose
  // the platform track by it. A missing track yields false without any logged line, and the caller
  // then skips the platform write.
  std::shared_ptr<TrackNode> track = tree->getTrack(static_cast<uint16_t>(event->channel));
  if (!track) return false;
  // Filing happens before the platform write, so a node stays in the tree even when that write
  // fails afterwards.
  track->addEvent(event);
  return true;
}

/// The meta-message path: writes `event`'s type and payload (its first 1024 bytes) into the
/// platform track of its channel. Returns whether the platform took it; failures are logged.
bool writeMetaRecord(MIDISequence& sequence, const MetaEvent& event, const char* sentence) {
  // The node's channel picks the platform track; a missing track logs kNoTrack and returns false,
  // so the calling message function posts no notice.
  MusicTrack track = sequence.getTrack(static_cast<int>(event.channel));
  if (!track) {
    safeprint(kNoTrack);
    return false;
  }
  // The holder keeps its record at one address and cuts the payload to its capacity.
  auto holder = std::make_unique<MyMIDIMetaEvent>(std::span<const uint8_t>(event.data));
  // The type is set on the holder's record after construction, so only the payload comes from the
  // constructor.
  holder->ext.metaEventType = event.type;
  // The pointer refers into the holder, which lives until this function returns, so it stays valid
  // for the whole platform call.
  const OSStatus status = platform::MusicTrackNewMetaEvent(track, event.position, holder->MIDIMetaEventPtr);
  if (status != noErr) {
    // The failure line joins the status number with the caller's sentence, so each typed writer
    // names its own kind in the log.
    safeprint("MIDISequence::Fehler: " + std::to_string(status) + ". \n" + sentence);
    // After logging, the status also goes to checkStatus(); returning false keeps the calling
    // message function from posting its notice.
    sequence.checkStatus(status);
    return false;
  }
  return true;
}

}  // namespace

// --- generic writer ----------------------------------------------------------------------------

void MIDISequence::createMetaEvent(double position, int length, const std::vector<uint8_t>& data, uint8_t type) {
  // Track 0 must exist before anything happens, even though writeMetaImage() later picks the track
  // by the node's channel.
  if (!getTrack(0)) {
    safeprint("Fehler: Die Spur ist undefiniert.");
    return;
  }
  // A length of the head or less (negative included) carries no payload.
  if (length <= static_cast<int>(kMetaImageHead)) return;
  // The length counts the three head bytes, so they are taken off before the check: a length of
  // 0x10000003 leaves 0x10000000 payload bytes and is refused, while 0x10000002 passes. The
  // subtraction cannot wrap, since lengths of three or less returned above.
  if (static_cast<std::size_t>(length) - kMetaImageHead > kMaxEventDataLength) {
    safeprint("MIDISequence::Fehler: Die Länge des META Events (" + std::to_string(length) +
              ") ist zu groß. Es wurde kein META Event erzeugt.");
    return;
  }
  // A plain MetaEvent rather than a typed subclass: the dispatch in eventsToMusicTrack() treats
  // exactly this class as a meta image and sends it back to writeMetaImage().
  auto event = std::make_shared<MetaEvent>();
  event->type = type;
  event->position = position;
  event->data = data;
  // Stored as the full image length with the head included; writeMetaImage() takes the head off
  // again.
  event->length = static_cast<uint32_t>(length);
  safeprint("META: length: " + std::to_string(length) + ", data : " + platform::formatBytes(data));
  // Filed under the tree track of the node's channel first; if filing fails, nothing reaches the
  // platform.
  if (!fileInTree(sequenceNode, event)) return;
  writeMetaImage(event);
}

// Writes a byte image: it skips the three head bytes of data and writes only as many payload bytes
// as both the stated length and the held bytes allow. It then posts the notice and grows the song
// length. It is reached from createMetaEvent() and from the dispatch for plain meta nodes.
void MIDISequence::writeMetaImage(const std::shared_ptr<MetaEvent>& event) {
  // A null node returns silently, without any logged line.
  if (!event) return;
  MusicTrack track = getTrack(static_cast<int>(event->channel));
  if (!track) {
    safeprint(kNoTrack);
    return;
  }
  // Empty data stops here even when length states a payload, so no record is written for such a
  // node.
  if (event->data.empty()) {
    safeprint(kNoData);
    return;
  }
  // Payload bytes the length claims, clamped at zero: a length of 10 states 7, and a length of 2
  // states 0.
  const std::size_t stated = event->length > kMetaImageHead ? event->length - kMetaImageHead : 0;
  // Payload bytes actually held after the head: eight data bytes give 5, and three or fewer give
  // 0.
  const std::size_t present = event->data.size() > kMetaImageHead ? event->data.size() - kMetaImageHead : 0;
  // Checked here as well because the dispatch reaches this writer with nodes that never passed
  // createMetaEvent()'s check.
  if (stated > kMaxEventDataLength) {
    safeprint("MIDISequence::Fehler: Die Länge des META Events (" + std::to_string(event->length) +
              ") ist zu groß. Es wurde kein META Event erzeugt.");
    return;
  }
  // The record states only bytes that the node holds.
  if (stated > present) {
    // Only a warning: the write goes on with the smaller count.
    safeprint("MIDISequence::Warnung: Die angegebene Länge (" + std::to_string(event->length) +
              ") ist größer als die Anzahl der Daten (" + std::to_string(event->data.size()) + "). Es werden " +
              std::to_string(present) + " Bytes geschrieben.");
  }
  // With a length of 10 and eight data bytes this is min(7, 5) = 5, so bytes 3 to 7 of data are
  // written.
  const std::size_t count = std::min(stated, present);
  // The subspan start is clamped to the data size, so data of one or two bytes starts at its own
  // end with a count of 0 and gives an empty payload.
  const MyMetaEvent record(event->type,
                           std::span<const uint8_t>(event->data).subspan(std::min(kMetaImageHead, event->data.size()),
                                                                         count));
  OSStatus status = noErr;
  // The status is captured inside the callback, the only place where the record's platform pointer
  // is used.
  record.withMIDIMetaEventPtr([&](const platform::MIDIMetaEvent* meta) {
    status = platform::MusicTrackNewMetaEvent(track, event->position, meta);
  });
  if (status != noErr) {
    // On failure the status is logged and checked, and the function returns before the notice and
    // the song-length update.
    safeprint(statusLine(status, "Es konnte kein META Event erzeugt werden."));
    checkStatus(status);
    return;
  }
  // The lambda holds its own copy of the shared pointer, so the node stays alive as long as the
  // notice does.
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaEvent(event); });
  // Only this image path grows the song length here; the typed message functions below never call
  // ensureSongLength().
  ensureSongLength(event->position);
}

// --- sequence number and text kinds --------------------------------------------------------

void MIDISequence::createMetaSequenceNumberEvent(double position, uint16_t value) {
  // Every typed event function follows this order: build the node, set position and payload, file
  // it in the tree, then hand it to its message function. A failed filing stops before any
  // platform write.
  auto event = std::make_shared<MetaSequenceNumberEvent>();
  event->position = position;
  event->setSequenceNumber(value);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaSequenceNumberMessage(event);
}

void MIDISequence::createMetaSequenceNumberMessage(const std::shared_ptr<MetaSequenceNumberEvent>& event) {
  // A null node or a refused write returns before the notice, so delegates hear only of records
  // the platform took.
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META TRACKNUMBER Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaSequenceNumberEvent(event); });
}

void MIDISequence::createMetaTextEvent(double position, const std::string& text) {
  auto event = std::make_shared<MetaTextEvent>();
  event->position = position;
  // setText() fills the payload that writeMetaRecord() later copies; text beyond the holder's
  // capacity is cut there.
  event->setText(text);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaTextMessage(event);
}

void MIDISequence::createMetaTextMessage(const std::shared_ptr<MetaTextEvent>& event) {
  // Same pattern as the sequence number writer: record first, notice only on success.
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META DESCRIPTION Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaTextEvent(event); });
}

void MIDISequence::createMetaCopyrightEvent(double position, const std::string& text) {
  auto event = std::make_shared<MetaCopyrightEvent>();
  event->position = position;
  event->setText(text);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaCopyrightMessage(event);
}

void MIDISequence::createMetaCopyrightMessage(const std::shared_ptr<MetaCopyrightEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META COPYRIGHT Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaCopyrightEvent(event); });
}

void MIDISequence::createMetaTrackNameEvent(double position, const std::string& text) {
  auto event = std::make_shared<MetaTrackNameEvent>();
  event->position = position;
  event->setText(text);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaTrackNameMessage(event);
}

void MIDISequence::createMetaTrackNameMessage(const std::shared_ptr<MetaTrackNameEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META TRACKNAME Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaTrackNameEvent(event); });
}

void MIDISequence::createMetaInstrumentNameEvent(double position, const std::string& text) {
  auto event = std::make_shared<MetaInstrumentNameEvent>();
  event->position = position;
  event->setText(text);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaInstrumentNameMessage(event);
}

void MIDISequence::createMetaInstrumentNameMessage(const std::shared_ptr<MetaInstrumentNameEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META INSTRUMENTNAME Event erzeugt werden.")) {
    return;
  }
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaInstrumentNameEvent(event); });
}

void MIDISequence::createMetaLyricsEvent(double position, const std::string& text) {
  auto event = std::make_shared<MetaLyricsEvent>();
  event->position = position;
  event->setText(text);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaLyricsMessage(event);
}

void MIDISequence::createMetaLyricsMessage(const std::shared_ptr<MetaLyricsEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META LYRICS Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaLyricsEvent(event); });
}

void MIDISequence::createMetaMarkerEvent(double position, const std::string& text) {
  auto event = std::make_shared<MetaMarkerEvent>();
  event->position = position;
  event->setText(text);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaMarkerMessage(event);
}

void MIDISequence::createMetaMarkerMessage(const std::shared_ptr<MetaMarkerEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META TEXTMARKER Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaMarkerEvent(event); });
}

void MIDISequence::createMetaCuePointEvent(double position, const std::string& text) {
  auto event = std::make_shared<MetaCuePointEvent>();
  event->position = position;
  event->setText(text);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaCuePointMessage(event);
}

void MIDISequence::createMetaCuePointMessage(const std::shared_ptr<MetaCuePointEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META CUEPOINT Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaCuePointEvent(event); });
}

void MIDISequence::createMetaProgramNameEvent(double position, const std::string& text) {
  auto event = std::make_shared<MetaProgramNameEvent>();
  event->position = position;
  event->setText(text);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaProgramNameMessage(event);
}

void MIDISequence::createMetaProgramNameMessage(const std::shared_ptr<MetaProgramNameEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META PROGRAMNAME Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaProgramNameEvent(event); });
}

void MIDISequence::createMetaDeviceNameEvent(double position, const std::string& text) {
  auto event = std::make_shared<MetaDeviceNameEvent>();
  event->position = position;
  event->setText(text);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaDeviceNameMessage(event);
}

void MIDISequence::createMetaDeviceNameMessage(const std::shared_ptr<MetaDeviceNameEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META DEVICENAME Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaDeviceNameEvent(event); });
}

// --- structured kinds ----------------------------------------------------------------------------

void MIDISequence::createMetaChannelPrefixEvent(double position, uint8_t prefix) {
  auto event = std::make_shared<MetaChannelPrefixEvent>();
  event->position = position;
  event->setPrefix(prefix);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaChannelPrefixMessage(event);
}

void MIDISequence::createMetaChannelPrefixMessage(const std::shared_ptr<MetaChannelPrefixEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META CANNELPREFIX Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaChannelPrefixEvent(event); });
}

void MIDISequence::createMetaMidiPortEvent(double position, uint8_t port) {
  auto event = std::make_shared<MetaMidiPortEvent>();
  event->position = position;
  event->setPort(port);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaMidiPortMessage(event);
}

void MIDISequence::createMetaMidiPortMessage(const std::shared_ptr<MetaMidiPortEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META MIDIPORT Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaMidiPortEvent(event); });
}

void MIDISequence::createMetaEndOfTrackEvent(double position) {
  // No setter runs, so the payload written is whatever the class sets up on its own.
  auto event = std::make_shared<MetaEndOfTrackEvent>();
  event->position = position;
  if (!fileInTree(sequenceNode, event)) return;
  createMetaEndOfTrackMessage(event);
}

void MIDISequence::createMetaEndOfTrackMessage(const std::shared_ptr<MetaEndOfTrackEvent>& event) {
  // An end-of-track record goes into the channel's track like any other meta record, and the song
  // length is left as it is.
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META ENDOFTRACK Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaEndOfTrackEvent(event); });
}

void MIDISequence::createMetaSetTempoEvent(double position, uint8_t value1, uint8_t value2, uint8_t value3) {
  auto event = std::make_shared<MetaSetTempoEvent>();
  event->position = position;
  event->setTempo(value1, value2, value3);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaSetTempoMessage(event);
}

void MIDISequence::createMetaSetTempoMessage(const std::shared_ptr<MetaSetTempoEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META SETTEMPO Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaSetTempoEvent(event); });
}

void MIDISequence::createMetaSMTPOffsetEvent(double position, uint8_t hours, uint8_t minutes, uint8_t seconds,
                                             uint8_t frames, uint8_t fract) {
  auto event = std::make_shared<MetaSMTPOffsetEvent>();
  event->position = position;
  event->setOffset(hours, minutes, seconds, frames, fract);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaSMTPOffsetMessage(event);
}

void MIDISequence::createMetaSMTPOffsetMessage(const std::shared_ptr<MetaSMTPOffsetEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META SMTPOFFSET Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaSMTPOffsetEvent(event); });
}

void MIDISequence::createMetaTimeSignatureEvent(double position, uint8_t numerator, uint8_t denumerator,
                                                uint8_t _8th, uint8_t _32nd) {
  auto event = std::make_shared<MetaTimeSignatureEvent>();
  event->position = position;
  event->setSignature(numerator, denumerator, _8th, _32nd);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaTimeSignatureMessage(event);
}

void MIDISequence::createMetaTimeSignatureMessage(const std::shared_ptr<MetaTimeSignatureEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META TIMESIGNATURE Event erzeugt werden.")) {
    return;
  }
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaTimeSignatureEvent(event); });
}

void MIDISequence::createMetaKeySignatureEvent(double position, uint8_t sf, uint8_t mi) {
  auto event = std::make_shared<MetaKeySignatureEvent>();
  event->position = position;
  event->setSignature(sf, mi);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaKeySignatureMessage(event);
}

void MIDISequence::createMetaKeySignatureMessage(const std::shared_ptr<MetaKeySignatureEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META KEYSIGNATURE Event erzeugt werden.")) return;
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaKeySignatureEvent(event); });
}

void MIDISequence::createMetaSequencerSpecificEvent(double position, uint32_t length,
                                                    const std::vector<uint8_t>& data) {
  auto event = std::make_shared<MetaSequencerSpecificEvent>();
  event->position = position;
  // The payload is all of `data`; setData() sets `length` to its count.
  event->setData(length, data);
  if (!fileInTree(sequenceNode, event)) return;
  createMetaSequencerSpecificMessage(event);
}

void MIDISequence::createMetaSequencerSpecificMessage(const std::shared_ptr<MetaSequencerSpecificEvent>& event) {
  // Sequencer-specific data longer than the holder's capacity reaches the platform cut short,
  // while the node filed in the tree keeps all of it.
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META SEQUENCERSPECIFIC Event erzeugt werden.")) {
    return;
  }
  postDelegateNotice([event](SequenceFoundDelegate& delegate) { delegate.foundMetaSequencerSpecificEvent(event); });
}

// --- placeholders: only the song length grows -------------------------------------------------

void MIDISequence::createUserEvent(double position) {
  // A placeholder: nothing is filed or written. Track 0 must exist, and then only
  // ensureSongLength() runs with the position.
  if (!getTrack(0)) {
    safeprint(kNoTrack);
    return;
  }
  ensureSongLength(position);
}

// Same as createUserEvent(): a track-0 check, then only the song length changes.
void MIDISequence::createExtraEvent(double position) {
  if (!getTrack(0)) {
    safeprint(kNoTrack);
    return;
  }
  ensureSongLength(position);
}
