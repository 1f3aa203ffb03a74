// The meta-event writers of MIDISequence and its user and extra placeholder events.
//
// The typed writers come in pairs: the event function builds the meta node, files it under
// node-tree track 0 and hands it to its message function (fileAndWrite); every message function
// writes its node through one meta-message path into the platform track of the node's channel,
// by way of a payload holder that carries at most 1024 payload bytes, and posts the delegate
// notice. Meta messages leave the song length alone.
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
#include "MIDISequences/events/MyMetaEvent.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"
#include "platform/core/Format.hpp"

using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;

namespace {

// Logged whenever the platform track looked up for an event is null; the write then stops with no
// record and no delegate notice.
const char* const kNoTrack = "MIDISequence::Fehler: Die Spur ist undefiniert.";
// Logged by writeMetaImage when the node's byte image is empty, before any length check.
const char* const kNoData = "MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt.";

/// Bytes of a meta image in front of its payload: 0xFF, the type and one length byte.
constexpr std::size_t kMetaImageHead = 3;
/// The largest length a Standard MIDI File can state for one event's data.
constexpr std::size_t kMaxEventDataLength = 0x0FFFFFFF;

/// The meta-message path: writes `event`'s type and payload (its first 1024 bytes) into the
/// platform track of its channel. Returns whether the platform took it; failures are logged.
bool writeMetaRecord(MIDISequence& sequence, const MetaEvent& event, const char* sentence) {
  // The platform track is chosen by the node's channel, not by the tree track it was filed under:
  // a meta node with channel 2 goes into platform track 2 even though fileAndWrite put it under
  // tree track 0.
  MusicTrack track = sequence.getTrack(static_cast<int>(event.channel));
  if (!track) {
    safeprint(kNoTrack);
    return false;
  }
  // The holder keeps its record at one address and cuts the payload to its capacity.
  auto holder = std::make_unique<MyMIDIMetaEvent>(std::span<const uint8_t>(event.data));
  // The holder is built from the payload alone, so the meta type has to be set on it separately
  // before the record is handed over.
  holder->ext.metaEventType = event.type;
  // The record pointer stays valid for this call because the holder lives until the function
  // returns.
  const OSStatus status = platform::MusicTrackNewMetaEvent(track, event.position, holder->MIDIMetaEventPtr);
  if (status != noErr) {
    // The status number and the caller's sentence share one log line, so the failing kind can be
    // told apart in the log.
    safeprint("MIDISequence::Fehler: " + std::to_string(status) + ". \n" + sentence);
    // Returning false here is what stops the paired message function from posting its delegate
    // notice.
    sequence.checkStatus(status);
    return false;
  }
  return true;
}

}  // namespace

// --- generic writer ----------------------------------------------------------------------------

void MIDISequence::createMetaEvent(double position, int length, const std::vector<uint8_t>& data, uint8_t type) {
  // Only track 0 is checked here; the track actually written is looked up again by channel in
  // writeMetaImage.
  if (!getTrack(0)) {
    safeprint("Fehler: Die Spur ist undefiniert.");
    return;
  }
  // A length of the head or less (negative included) carries no payload.
  if (length <= static_cast<int>(kMetaImageHead)) return;
  // The subtraction cannot underflow because the check above keeps length above 3. A length of 5
  // passes with 2 payload bytes. A length of 0x10000003 gives 0x10000000 payload bytes, one more
  // than the limit, and is refused.
  if (static_cast<std::size_t>(length) - kMetaImageHead > kMaxEventDataLength) {
    safeprint("MIDISequence::Fehler: Die Länge des META Events (" + std::to_string(length) +
              ") ist zu groß. Es wurde kein META Event erzeugt.");
    return;
  }
  // The node's channel is not set here, so the platform track chosen in writeMetaImage follows
  // whatever channel a new MetaEvent starts with.
  auto event = std::make_shared<MetaEvent>();
  event->type = type;
  event->position = position;
  event->data = data;
  // The stored length counts the three head bytes, so writeMetaImage subtracts the head again to
  // get the payload count.
  event->length = static_cast<uint32_t>(length);
  // The trace prints every byte of data, head included, not just the payload that will be written.
  safeprint("META: length: " + std::to_string(length) + ", data : " + platform::formatBytes(data));
  // A node the tree refuses is never written, so the tree and the platform track stay in step for
  // this path.
  if (!fileInTree(event)) return;
  writeMetaImage(event);
}

void MIDISequence::writeMetaImage(const std::shared_ptr<MetaEvent>& event) {
  // A null node is ignored without a log line.
  if (!event) return;
  MusicTrack track = getTrack(static_cast<int>(event->channel));
  if (!track) {
    safeprint(kNoTrack);
    return;
  }
  if (event->data.empty()) {
    safeprint(kNoData);
    return;
  }
  // Both counts are clamped at zero, so a length or an image of three bytes or fewer cannot
  // underflow the unsigned subtraction.
  const std::size_t stated = event->length > kMetaImageHead ? event->length - kMetaImageHead : 0;
  const std::size_t present = event->data.size() > kMetaImageHead ? event->data.size() - kMetaImageHead : 0;
  // The check is repeated because writeMetaImage can be reached with a node whose length
  // createMetaEvent never checked.
  if (stated > kMaxEventDataLength) {
    safeprint("MIDISequence::Fehler: Die Länge des META Events (" + std::to_string(event->length) +
              ") ist zu groß. Es wurde kein META Event erzeugt.");
    return;
  }
  // The record states only bytes that the node holds.
  if (stated > present) {
    safeprint("MIDISequence::Warnung: Die angegebene Länge (" + std::to_string(event->length) +
              ") ist größer als die Anzahl der Daten (" + std::to_string(event->data.size()) + "). Es werden " +
              std::to_string(present) + " Bytes geschrieben.");
  }
  // With length 7 and a 6-byte image, stated is 4 and present is 3, so the warning above is logged
  // and the 3 bytes after the head are written.
  const std::size_t count = std::min(stated, present);
  // Starting the slice at min(3, size) keeps it inside the vector. For a 2-byte image, present is
  // 0, so the slice is empty and sits at the vector's end.
  const MyMetaEvent record(event->type,
                           std::span<const uint8_t>(event->data).subspan(std::min(kMetaImageHead, event->data.size()),
                                                                         count));
  // Starts as noErr, so a callback that never runs counts as a successful write.
  OSStatus status = noErr;
  // The platform call runs inside the callback, so it uses the record's pointer only while the
  // record is alive; the status comes back out through the capture.
  record.withMIDIMetaEventPtr([&](const platform::MIDIMetaEvent* meta) {
    status = platform::MusicTrackNewMetaEvent(track, event->position, meta);
  });
  if (status != noErr) {
    safeprint(statusLine(status, "Es konnte kein META Event erzeugt werden."));
    checkStatus(status);
    return;
  }
  // The delegate hears of the node before the song length is grown; on a failed write neither
  // happens.
  notifyFound(event, &SequenceFoundDelegate::foundMetaEvent);
  // Unlike the typed writers, the generic path grows the song length to cover the event's
  // position.
  ensureSongLength(event->position);
}

// --- sequence number and text kinds --------------------------------------------------------

void MIDISequence::createMetaSequenceNumberEvent(double position, uint16_t value) {
  // fileAndWrite files the new node under tree track 0 and then calls the paired message function
  // with it; every typed kind below repeats this two-step shape.
  fileAndWrite(std::make_shared<MetaSequenceNumberEvent>(position, value),
               &MIDISequence::createMetaSequenceNumberMessage);
}

void MIDISequence::createMetaSequenceNumberMessage(const std::shared_ptr<MetaSequenceNumberEvent>& event) {
  // A null node or a refused write ends here, so the delegate is told only of records the platform
  // took.
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META TRACKNUMBER Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaSequenceNumberEvent);
}

void MIDISequence::createMetaTextEvent(double position, const std::string& text) {
  fileAndWrite(std::make_shared<MetaTextEvent>(position, text), &MIDISequence::createMetaTextMessage);
}

void MIDISequence::createMetaTextMessage(const std::shared_ptr<MetaTextEvent>& event) {
  // A node whose data is longer than 1024 bytes reaches the track shortened by the holder, while
  // the tree node keeps all of it.
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META DESCRIPTION Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaTextEvent);
}

void MIDISequence::createMetaCopyrightEvent(double position, const std::string& text) {
  fileAndWrite(std::make_shared<MetaCopyrightEvent>(position, text), &MIDISequence::createMetaCopyrightMessage);
}

void MIDISequence::createMetaCopyrightMessage(const std::shared_ptr<MetaCopyrightEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META COPYRIGHT Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaCopyrightEvent);
}

void MIDISequence::createMetaTrackNameEvent(double position, const std::string& text) {
  fileAndWrite(std::make_shared<MetaTrackNameEvent>(position, text), &MIDISequence::createMetaTrackNameMessage);
}

void MIDISequence::createMetaTrackNameMessage(const std::shared_ptr<MetaTrackNameEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META TRACKNAME Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaTrackNameEvent);
}

void MIDISequence::createMetaInstrumentNameEvent(double position, const std::string& text) {
  fileAndWrite(std::make_shared<MetaInstrumentNameEvent>(position, text),
               &MIDISequence::createMetaInstrumentNameMessage);
}

void MIDISequence::createMetaInstrumentNameMessage(const std::shared_ptr<MetaInstrumentNameEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META INSTRUMENTNAME Event erzeugt werden.")) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundMetaInstrumentNameEvent);
}

void MIDISequence::createMetaLyricsEvent(double position, const std::string& text) {
  fileAndWrite(std::make_shared<MetaLyricsEvent>(position, text), &MIDISequence::createMetaLyricsMessage);
}

void MIDISequence::createMetaLyricsMessage(const std::shared_ptr<MetaLyricsEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META LYRICS Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaLyricsEvent);
}

void MIDISequence::createMetaMarkerEvent(double position, const std::string& text) {
  fileAndWrite(std::make_shared<MetaMarkerEvent>(position, text), &MIDISequence::createMetaMarkerMessage);
}

void MIDISequence::createMetaMarkerMessage(const std::shared_ptr<MetaMarkerEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META TEXTMARKER Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaMarkerEvent);
}

void MIDISequence::createMetaCuePointEvent(double position, const std::string& text) {
  fileAndWrite(std::make_shared<MetaCuePointEvent>(position, text), &MIDISequence::createMetaCuePointMessage);
}

void MIDISequence::createMetaCuePointMessage(const std::shared_ptr<MetaCuePointEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META CUEPOINT Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaCuePointEvent);
}

void MIDISequence::createMetaProgramNameEvent(double position, const std::string& text) {
  fileAndWrite(std::make_shared<MetaProgramNameEvent>(position, text), &MIDISequence::createMetaProgramNameMessage);
}

void MIDISequence::createMetaProgramNameMessage(const std::shared_ptr<MetaProgramNameEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META PROGRAMNAME Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaProgramNameEvent);
}

void MIDISequence::createMetaDeviceNameEvent(double position, const std::string& text) {
  fileAndWrite(std::make_shared<MetaDeviceNameEvent>(position, text), &MIDISequence::createMetaDeviceNameMessage);
}

void MIDISequence::createMetaDeviceNameMessage(const std::shared_ptr<MetaDeviceNameEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META DEVICENAME Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaDeviceNameEvent);
}

// --- structured kinds ----------------------------------------------------------------------------

void MIDISequence::createMetaChannelPrefixEvent(double position, uint8_t prefix) {
  fileAndWrite(std::make_shared<MetaChannelPrefixEvent>(position, prefix),
               &MIDISequence::createMetaChannelPrefixMessage);
}

void MIDISequence::createMetaChannelPrefixMessage(const std::shared_ptr<MetaChannelPrefixEvent>& event) {
  // Like every typed kind, the channel prefix is written into the platform track of the node's own
  // channel, whatever prefix value it carries.
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META CANNELPREFIX Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaChannelPrefixEvent);
}

void MIDISequence::createMetaMidiPortEvent(double position, uint8_t port) {
  fileAndWrite(std::make_shared<MetaMidiPortEvent>(position, port), &MIDISequence::createMetaMidiPortMessage);
}

void MIDISequence::createMetaMidiPortMessage(const std::shared_ptr<MetaMidiPortEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META MIDIPORT Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaMidiPortEvent);
}

// The end-of-track node is built from its position alone and written like any other meta kind, so
// it does not move the song length.
void MIDISequence::createMetaEndOfTrackEvent(double position) {
  fileAndWrite(std::make_shared<MetaEndOfTrackEvent>(position), &MIDISequence::createMetaEndOfTrackMessage);
}

void MIDISequence::createMetaEndOfTrackMessage(const std::shared_ptr<MetaEndOfTrackEvent>& event) {
  // A failed write leaves the node filed in the tree but absent from the platform track, because
  // filing happened before this call.
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META ENDOFTRACK Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaEndOfTrackEvent);
}

// The three bytes are passed through to the node as given, with no range check here.
void MIDISequence::createMetaSetTempoEvent(double position, uint8_t value1, uint8_t value2, uint8_t value3) {
  fileAndWrite(std::make_shared<MetaSetTempoEvent>(position, value1, value2, value3),
               &MIDISequence::createMetaSetTempoMessage);
}

void MIDISequence::createMetaSetTempoMessage(const std::shared_ptr<MetaSetTempoEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META SETTEMPO Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaSetTempoEvent);
}

void MIDISequence::createMetaSMTPOffsetEvent(double position, uint8_t hours, uint8_t minutes, uint8_t seconds,
                                             uint8_t frames, uint8_t fract) {
  // None of the time fields is checked here; whatever values arrive go into the node and, through
  // its data, into the record.
  fileAndWrite(std::make_shared<MetaSMTPOffsetEvent>(position, hours, minutes, seconds, frames, fract),
               &MIDISequence::createMetaSMTPOffsetMessage);
}

void MIDISequence::createMetaSMTPOffsetMessage(const std::shared_ptr<MetaSMTPOffsetEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META SMTPOFFSET Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaSMTPOffsetEvent);
}

void MIDISequence::createMetaTimeSignatureEvent(double position, uint8_t numerator, uint8_t denumerator,
                                                uint8_t _8th, uint8_t _32nd) {
  fileAndWrite(std::make_shared<MetaTimeSignatureEvent>(position, numerator, denumerator, _8th, _32nd),
               &MIDISequence::createMetaTimeSignatureMessage);
}

void MIDISequence::createMetaTimeSignatureMessage(const std::shared_ptr<MetaTimeSignatureEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META TIMESIGNATURE Event erzeugt werden.")) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundMetaTimeSignatureEvent);
}

void MIDISequence::createMetaKeySignatureEvent(double position, uint8_t sf, uint8_t mi) {
  // sf and mi are passed through unchecked, as with the other structured kinds.
  fileAndWrite(std::make_shared<MetaKeySignatureEvent>(position, sf, mi), &MIDISequence::createMetaKeySignatureMessage);
}

void MIDISequence::createMetaKeySignatureMessage(const std::shared_ptr<MetaKeySignatureEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META KEYSIGNATURE Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundMetaKeySignatureEvent);
}

void MIDISequence::createMetaSequencerSpecificEvent(double position, uint32_t length,
                                                    const std::vector<uint8_t>& data) {
  // The payload is all of `data`; setData() sets `length` to its count.
  fileAndWrite(std::make_shared<MetaSequencerSpecificEvent>(position, length, data),
               &MIDISequence::createMetaSequencerSpecificMessage);
}

void MIDISequence::createMetaSequencerSpecificMessage(const std::shared_ptr<MetaSequencerSpecificEvent>& event) {
  if (!event || !writeMetaRecord(*this, *event, "Es konnte kein META SEQUENCERSPECIFIC Event erzeugt werden.")) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundMetaSequencerSpecificEvent);
}

// --- placeholders: only the song length grows -------------------------------------------------

void MIDISequence::createUserEvent(double position) {
  // The placeholders create no node, no platform record and no delegate notice; they only need
  // track 0 to exist.
  if (!getTrack(0)) {
    safeprint(kNoTrack);
    return;
  }
  // Growing the song length to cover position is the only effect of a user placeholder.
  ensureSongLength(position);
}

void MIDISequence::createExtraEvent(double position) {
  // Same check as createUserEvent; the extra placeholder differs from it only in name.
  if (!getTrack(0)) {
    safeprint(kNoTrack);
    return;
  }
  ensureSongLength(position);
}
