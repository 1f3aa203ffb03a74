/*
 * Backs one MIDI idea document. It either generates a fresh arrangement or reads an opened file's
 * Standard MIDI File bytes, turns them into sample-timed display events, and hands events and
 * bytes to a weakly held delegate screen for drawing and playback. On open, bytes go from read to
 * load, then through sequenceFromData and its event limit, into a 16-track sequence from the
 * generator, and out through displayEvents; on save they leave through contents. The fields data,
 * fileEvents_ and fileError_ are shared by these paths: read and contents clear the file error,
 * while load and handleError set it. A notification observer registered in the URL constructor
 * drives state logging and conflict resolution.
 */
#include "app/interface/MIDIDocument.hpp"

#include <algorithm>
#include <cmath>

#include "MIDISequences/generation/MIDIClipGenerator.hpp"
#include "MIDISequences/playback/MIDISequencer.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "app/interface/BrowserInterface.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Numeric.hpp"
#include "platform/music/MusicStatus.hpp"
#include "platform/ui/FileVersion.hpp"

using platform::printNow;

namespace {

/// How an opened content that is not a byte buffer reads in a log line.
std::string describeContents(const platform::DocumentContents& contents) {
  // An empty std::any logs as "nil"; otherwise the held type's implementation-defined name is
  // shown in angle brackets.
  if (!contents.has_value()) return "nil";
  return std::string("<") + contents.type().name() + ">";
}

}  // namespace

// The handler captures a raw this, so the observer has to be removed in the destructor before the
// document goes away.
MIDIDocument::MIDIDocument(platform::Url fileURL) : platform::Document(std::move(fileURL)) {
  // The handler runs on the posting thread; the registration goes with the document.
  docStateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::DocumentStateChangedNotification, notificationSender(), [this](const platform::Notification&) {
        updateDocumentState();
      });
}

MIDIDocument::MIDIDocument()
    : platform::Document(platform::Url::fileURL(platform::temporaryDirectory()).appendingPathComponent(newDocumentName)) {
  // If generation fails, data stays empty and a later save fails in contents, even though the next
  // line marks the document changed.
  data = generateMIDIFile();
  updateChangeCount(platform::DocumentChangeKind::done);
}

// The no-argument constructor registers no observer; this check guards that case.
MIDIDocument::~MIDIDocument() {
  if (docStateObserver_) platform::NotificationCenter::defaultCenter().removeObserver(docStateObserver_);
}

// --- ideas ----------------------------------------------------------------------------------

std::shared_ptr<MIDISequence16> MIDIDocument::makeIdea() {
  // Passes false here, while load passes true to get an empty arrangement to hold an opened file.
  MIDIClipGenerator generator;
  return generator.makeArrangement(false);
}

std::optional<std::vector<uint8_t>> MIDIDocument::generateMIDIFile() {
  auto sequence = makeIdea();
  // A missing idea and an idea without a platform sequence both end here, leaving data,
  // fileEvents_ and the delegate untouched.
  if (!sequence || !sequence->getMusicSequence()) {
    printNow("MIDIDocument::generateMIDIFile() : Error: MusicSequence is nil.");
    return std::nullopt;
  }
  auto result = sequenceData(sequence->getMusicSequence());
  // An idea without bytes could be neither played nor saved: keep the current one whole.
  if (!result) return std::nullopt;
  fileEvents_ = displayEvents(*sequence);
  // Each call locks the weak pointer on its own, so a screen gone between them gets only the
  // events and not the playback.
  if (auto screen = delegate.lock()) screen->midiDocumentUpdateEvents(fileEvents_);
  if (auto screen = delegate.lock()) screen->midiDocumentPlaySequence(*result);
  return result;
}

std::vector<std::shared_ptr<AUMIDIEventEx>> MIDIDocument::displayEvents(MIDISequence16& sequence) {
  // The node tree is rebuilt from the platform sequence first, because nodesToAUMIDIEvent reads
  // nodes; times come out at 48000 samples per second on cable 0.
  sequence.musicSequenceToSequenceNode();
  return sequence.nodesToAUMIDIEvent(displaySampleRate, 0);
}

std::optional<std::vector<uint8_t>> MIDIDocument::sequenceData(platform::MusicSequence sequence) {
  std::vector<uint8_t> bytes;
  const platform::OSStatus status = platform::MusicSequenceFileCreateData(sequence, platform::kMusicSequenceFile_MIDIType,
                                                                platform::kMusicSequenceFileFlags_EraseFile, 480, &bytes);
  // Any status other than noErr is logged with its number and becomes nothing; callers never see
  // the status itself.
  if (status != platform::noErr) {
    printNow("MIDIDocument::sequenceData() : Error: Could not convert music sequence to data. Status: " +
             std::to_string(status));
    return std::nullopt;
  }
  return bytes;
}

std::optional<platform::MusicSequence> MIDIDocument::sequenceFromData(const std::vector<uint8_t>& bytes,
                                                                      platform::OSStatus* status) {
  // On success the caller owns the returned sequence; every failure after creation disposes it
  // here.
  platform::MusicSequence sequence;
  platform::OSStatus result = platform::NewMusicSequence(&sequence);
  // status is written after each step, so on failure it holds the step that failed; a null status
  // pointer is allowed.
  if (status) *status = result;
  if (result != platform::noErr) {
    printNow("MIDIDocument::sequenceFromData() : Error: Could not create a new music sequence. Status: " +
             std::to_string(result));
    return std::nullopt;
  }
  result = platform::MusicSequenceFileLoadData(sequence, bytes, platform::kMusicSequenceFile_MIDIType,
                                               platform::kMusicSequenceLoadSMF_ChannelsToTracks);
  if (status) *status = result;
  if (result != platform::noErr) {
    printNow("MIDIDocument::sequenceFromData() : Error: Could not populate music sequence with data. Status: " +
             std::to_string(result));
    platform::DisposeMusicSequence(sequence);
    return std::nullopt;
  }
  // Refused before anything else is built from it: the node tree and the display events of
  // a larger file would take more memory than a document may.
  platform::MusicEventTypeCounts counts{}, recordBytes{};
  // A failure to count events is treated like too many events, and both report
  // kMusicSequenceFileErr_TooManyEvents.
  if (platform::MusicSequenceGetEventCounts(sequence, &counts, &recordBytes) != platform::noErr ||
      !withinEventLimit(counts, recordBytes)) {
    if (status) *status = platform::kMusicSequenceFileErr_TooManyEvents;
    printNow("MIDIDocument::sequenceFromData() : Error: The file has more events than a document shows (" +
             std::to_string(maxEvents) + "). Status: " + std::to_string(platform::kMusicSequenceFileErr_TooManyEvents));
    platform::DisposeMusicSequence(sequence);
    return std::nullopt;
  }
  return sequence;
}

platform::Error MIDIDocument::unreadableFileError(const platform::Url& url, platform::OSStatus status) {
  // The error carries the platform.music domain and the reader's status, and its sentence names
  // the file path and describes that status.
  return platform::Error{"platform.music", status,
                         "The file \"" + url.path() + "\" is not a readable Standard MIDI File: " +
                             platform::osStatusDescription(status)};
}

// Probe is a throwaway Document whose load only tests the bytes, so the check follows the same
// read path as an open without touching any MIDIDocument state or delegate.
std::optional<platform::Error> MIDIDocument::checkReadable(const platform::Url& url) {
  // The same reading as an open: the file's bytes, then the reader.
  struct Probe : platform::Document {
    using platform::Document::Document;
    std::optional<platform::Error> load(const platform::DocumentContents& contents,
                                        const std::optional<std::string>&) override {
      const auto* bytes = std::any_cast<std::vector<uint8_t>>(&contents);
      // Contents that are not a byte buffer never reach sequenceFromData, so paramErr is the
      // status they report.
      platform::OSStatus status = platform::paramErr;
      auto sequence = bytes ? sequenceFromData(*bytes, &status) : std::nullopt;
      if (!sequence) return unreadableFileError(fileURL(), status);
      // A readable sequence is disposed at once; only the verdict is kept.
      platform::DisposeMusicSequence(*sequence);
      return std::nullopt;
    }
  };
  Probe probe(url);
  return probe.read(url);
}

bool MIDIDocument::withinEventLimit(const platform::MusicEventTypeCounts& counts,
                                    const platform::MusicEventTypeCounts& bytes) {
  // A raw-data event's dump lines grow with its bytes, up to the 1024 that its node keeps.
  const auto raw = platform::kMusicEventType_MIDIRawData;
  // Raw bytes are capped at what nodes keep: 10 raw events cap at 10 × (4 + 1024) = 10280, so a
  // reported 50000 bytes counts as 10280.
  const uint64_t rawBytes = std::min(bytes[raw], counts[raw] * (sizeof(uint32_t) + 1024));
  // Raw events count here and again in the loop, plus one per 24 bytes: 10 raw events of 240 bytes
  // give rawBytes 2400, so 10 + 100 + 10 = 120.
  uint64_t weight = counts[raw] + rawBytes / 24;
  for (uint64_t count : counts) weight += count;
  // A weight exactly equal to maxEvents still passes.
  return weight <= maxEvents;
}

// --- circle view ------------------------------------------------------------------------------

const std::vector<std::shared_ptr<AUMIDIEventEx>>& MIDIDocument::getEvents() { return fileEvents_; }

double MIDIDocument::getBeatCount() {
  // Stays 16 when there is no browser or no sequencer.
  double beats = 16;
  if (auto browser = browserViewController.lock(); browser && browser->sequencer) beats = browser->sequencer->getBeats();
  // Whole beats; a length that is no finite number or does not fit an integer counts as none.
  const auto whole = platform::checkedInteger<int>(beats);
  // Anything 16 or less, or a length checkedInteger rejects, returns 16; for example 12 beats
  // gives 16.
  if (whole && *whole > 16) return *whole;
  return 16.0;
}

// --- document machinery -------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> MIDIDocument::contents(const std::string& typeName) {
  // Cleared before the checks, so a save that fails here does not report an error from an earlier
  // open or save.
  fileError_.reset();
  printNow("MIDIDocument::contents()");
  printNow(" - type: " + typeName);
  if (!data) {
    printNow("MIDIDocument::contents() : Error: Data is nil.");
    return std::nullopt;
  }
  // Empty bytes would replace the file with nothing: the save fails and the file stays.
  if (data->empty()) {
    printNow("MIDIDocument::contents() : Error: Data is empty.");
    return std::nullopt;
  }
  // Returns a copy, so the stored bytes remain for later saves.
  return data;
}

std::optional<platform::Error> MIDIDocument::read(const platform::Url& url) {
  // Cleared before reading, so an error from an earlier file does not stay attached to this one.
  fileError_.reset();
  printNow("MIDIDocument::read()");
  return platform::Document::read(url);
}

std::optional<platform::Error> MIDIDocument::load(const platform::DocumentContents& contents,
                                                  const std::optional<std::string>&) {
  // Cleared first so every way out, failures included, leaves no events from a previous file.
  fileEvents_.clear();
  printNow("MIDIDocument::load() :");
  printNow(" - url:  " + fileURL().absoluteString());
  printNow(" - type:  " + fileType().value_or("?"));

  const auto* bytes = std::any_cast<std::vector<uint8_t>>(&contents);
  // Contents that are not bytes drop data and still report success, so the document opens empty.
  if (!bytes) {
    printNow("MIDIDocument::load() : Error: " + describeContents(contents) + " is not an instance of NSData.");
    data.reset();
    return std::nullopt;
  }
  // Bytes are stored before parsing, so an unreadable file keeps its bytes and a save writes them
  // back unchanged.
  data = *bytes;

  platform::OSStatus status = platform::noErr;
  auto musicSequence = sequenceFromData(*data, &status);
  if (!musicSequence) {
    printNow("MIDIDocument::load() : Error: MusicSequence is nil.");
    // The document opens all the same, with no notes; the reason is kept for the screen.
    fileError_ = unreadableFileError(fileURL(), status);
    // No error is returned; the open succeeds and fileError_ alone carries the reason.
    return std::nullopt;
  }

  {
    // The generator's empty arrangement supplies the 16-track sequence the file is shown with.
    // It goes, with the node tree and the platform sequence, before the file is played: the
    // player reads the bytes into a sequence of its own.
    MIDIClipGenerator generator;
    generator.makeArrangement(true);
    auto sequence = generator.phraseMixer ? generator.phraseMixer->sequence : nullptr;
    // With no sequence from the generator, nothing has taken the platform sequence, so it is
    // disposed here, with no events, no file error and no delegate call.
    if (!sequence) {
      platform::DisposeMusicSequence(*musicSequence);
      return std::nullopt;
    }
    sequence->setMusicSequence(*musicSequence);
    fileEvents_ = displayEvents(*sequence);
  }

  if (auto screen = delegate.lock()) screen->midiDocumentUpdateEvents(fileEvents_);
  // Playback gets the stored bytes rather than this sequence.
  if (auto screen = delegate.lock()) screen->midiDocumentPlaySequence(*data);
  return std::nullopt;
}

void MIDIDocument::handleError(const platform::Error& error, bool) {
  printNow("MIDIDocument::handleError() : Error: " + error.description());
  // Replaces any earlier error, so only the last reported one is kept.
  fileError_ = error;
}

void MIDIDocument::releaseContents() {
  data.reset();
  fileEvents_.clear();
  // shrink_to_fit asks the vector to give up its capacity too, not just its elements.
  fileEvents_.shrink_to_fit();
}

// --- state ---------------------------------------------------------------------------------------

void MIDIDocument::updateDocumentState() {
  using platform::DocumentState;
  using platform::hasFlags;
  // normal is compared for equality while the rest are tested as flags, so one change can log
  // several lines.
  if (documentState() == DocumentState::normal) {
    printNow("MIDIDocument::updateDocumentState() : Document entered normal state.");
  }
  if (hasFlags(documentState(), DocumentState::closed)) {
    printNow("MIDIDocument::updateDocumentState() : Document has been closed.");
  }
  if (hasFlags(documentState(), DocumentState::editingDisabled)) {
    printNow("MIDIDocument::updateDocumentState() : Document's editing is disabled.");
  }
  if (hasFlags(documentState(), DocumentState::inConflict)) {
    printNow("MIDIDocument::updateDocumentState() : A docuent conflict was detected and must be resolved.");
    // The conflict is resolved inside the handler, on the thread that changed the state.
    resolveDocumentConflict();
  }
  if (hasFlags(documentState(), DocumentState::savingError)) {
    printNow("MIDIDocument::updateDocumentState() : Error: Document saving error.");
  }
  // Runs on every state change, after all the logging above.
  handleDocStateForTransfers();
}

void MIDIDocument::handleDocStateForTransfers() {
  const bool progress = platform::hasFlags(documentState(), platform::DocumentState::progressAvailable);
  // Logs only on the change into progress, so repeated notifications during one transfer log once.
  if (!transfering_ && progress) {
    printNow("MIDIDocument::handleDocStateForTransfers() : A transfer is in progress.");
    transfering_ = true;
  } else if (transfering_ && !progress) {
    transfering_ = false;
  }
}

void MIDIDocument::resolveDocumentConflict() {
  std::optional<platform::Error> error;
  // If other versions cannot be removed, the error's description, or an empty line when there is
  // none, is logged and the conflicts stay unresolved.
  if (!platform::FileVersion::removeOtherVersionsOfItem(fileURL(), &error)) {
    printNow(error ? error->localizedDescription : std::string());
    return;
  }
  // Remaining conflict versions are marked resolved only after the other versions were removed.
  for (const auto& version : platform::FileVersion::unresolvedConflictVersionsOfItem(fileURL())) {
    version->setResolved(true);
  }
}
