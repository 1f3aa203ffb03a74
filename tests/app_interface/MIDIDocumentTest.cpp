/*
 * Exercises a MIDI document and the screen that shows it, from a new idea through saving,
 * reopening, regenerating and closing by Done or Save, with a fake browser standing in for the
 * side that plays bytes and owns the sequencer. The fixture points the resources variable at the
 * build tree, makes a temporary folder, and installs the fake browser as the global
 * browserViewController so the document and screen reach its sequencer; TearDown clears that
 * global again. Most tests first call createIdea to get a file, then openScreen, then press
 * buttons through performAction, and check results through the fake's counters, the file's bytes
 * and captured console lines.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "MIDISequences/generation/MIDIClipGenerator.hpp"
#include "MIDISequences/generation/PhraseFolderIndex.hpp"
#include "MIDISequences/playback/MIDISequencer.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "app/interface/BrowserInterface.hpp"
#include "app/interface/MIDIDocument.hpp"
#include "app/interface/MIDIDocumentViewController.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Random.hpp"
#include "platform/ui/Storyboard.hpp"
#include "support/QtTestEnvironment.hpp"
#include "support/StandardMIDIFileBytes.hpp"
#include "support/TestSupport.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

/// A sequencer that only counts stops and reports a set length.
class FakeSequencer : public MIDISequencer {
 public:
  // Counts every stop and reports success; tests compare the count before and after an action to
  // see that Generate, Play, Done, Save and the close each stopped playback.
  bool stop() override {
    ++stops;
    return true;
  }
  // Returns whatever the test put in beats, so getBeatCount can be fed negative, NaN or infinite
  // lengths.
  double getBeats() override { return beats; }
  int stops = 0;
  double beats = 16;
};

/// The browser side of the screen: records what it is asked to play.
class FakeBrowser : public BrowserInterface {
 public:
  // Points the inherited sequencer at the counting fake, so document code that asks the browser
  // for its sequencer reaches the counter; a test may set it to null and back.
  FakeBrowser() { sequencer = fakeSequencer; }
  // Keeps a copy of every byte vector handed over, so tests can compare it with the document's
  // data and count the calls.
  void playSequence(const Bytes& data) override { played.push_back(data); }
  void presentFileError(const std::string& message) override { fileErrors.push_back(message); }
  void documentScreenClosed() override { ++screensClosed; }
  std::shared_ptr<FakeSequencer> fakeSequencer = std::make_shared<FakeSequencer>();
  int screensClosed = 0;
  std::vector<Bytes> played;
  std::vector<std::string> fileErrors;
};

/// A document whose next idea can be made to fail its conversion to bytes.
class TestDocument : public MIDIDocument {
 public:
  using MIDIDocument::MIDIDocument;
  // One-shot switch: makeIdea clears it again, so only the next generation fails and later ones
  // are normal.
  bool failNextIdea = false;

 protected:
  // When switched on, returns a sequence whose underlying music sequence is already disposed, so
  // turning it into bytes fails and the caller must leave the document as it was.
  std::shared_ptr<MIDISequence16> makeIdea() override {
    if (!failNextIdea) return MIDIDocument::makeIdea();
    failNextIdea = false;
    auto sequence = MIDISequence16::make();
    // A music sequence that is gone cannot be written.
    platform::DisposeMusicSequence(sequence->getMusicSequence());
    return sequence;
  }
};

// Checks the four-byte "MThd" tag and demands more than 14 bytes, the length of a bare header
// chunk, so at least some track data follows.
bool isStandardMIDIFile(const Bytes& bytes) {
  return bytes.size() > 14 && bytes[0] == 'M' && bytes[1] == 'T' && bytes[2] == 'h' && bytes[3] == 'd';
}

std::size_t noteOns(const std::vector<std::shared_ptr<AUMIDIEventEx>>& events) {
  std::size_t count = 0;
  // A status byte whose high nibble is 0x9 is a note-on on any channel; note-ons with velocity
  // zero are counted too.
  for (const auto& e : events) count += (e->event().data[0] & 0xF0) == 0x90 ? 1 : 0;
  return count;
}

class MIDIDocumentTest : public ::testing::Test {
 protected:
  // Order matters: the application must exist before widgets, main-queue work left by a previous
  // test is dropped, and the browser is installed before the root view loads.
  void SetUp() override {
    uitest::app();
    setenv("MIDI_IDEAS_RESOURCES", MIDI_IDEAS_BINARY_DIR "/Resources", 1);
    platform::MainQueue::discardPending();
    folder = testsupport::makeTempFolder("documents");
    browserViewController = browser;
    root->loadViewIfNeeded();
  }
  // Resets the global browser first so nothing later reaches this test's fake, then lets queued
  // work finish before the next test.
  void TearDown() override {
    browserViewController.reset();
    unsetenv("MIDI_IDEAS_RESOURCES");
    uitest::settle();
  }

  /// A new idea saved for creation at `name` in the folder, then closed; returns its URL.
  platform::Url createIdea(const std::string& name) {
    // A default-constructed document already holds a generated idea at a temporary path, so only
    // saving it at the new URL is needed.
    auto document = std::make_shared<MIDIDocument>();
    const platform::Url url = platform::Url::fileURL(folder + "/" + name);
    bool saved = false, closed = false;
    // Closing is started from inside the save completion, so once closed is true the save has also
    // finished and saved holds its result.
    document->save(url, platform::DocumentSaveOperation::forCreating, [&](bool ok) {
      saved = ok;
      document->close([&](bool closedOk) { closed = closedOk; });
    });
    EXPECT_TRUE(uitest::spinUntil([&] { return closed; }));
    EXPECT_TRUE(saved);
    return url;
  }

  /// Opens the file on a new screen the way the browser does and presents it.
  std::shared_ptr<MIDIDocumentViewController> openScreen(const platform::Url& url,
                                                         std::shared_ptr<MIDIDocument> document = nullptr) {
    auto screen = std::make_shared<MIDIDocumentViewController>();
    screen->browser = browser;
    screen->loadViewIfNeeded();
    // A caller-supplied document, such as a TestDocument, replaces the plain one built from the
    // URL.
    screen->setDocument(document ? document : std::make_shared<MIDIDocument>(url));
    std::optional<bool> opened;
    screen->document()->open([&](bool ok) { opened = ok; });
    EXPECT_TRUE(uitest::spinUntil([&] { return opened.has_value(); }));
    EXPECT_EQ(opened, true);
    // Marked as presenting by hand, as the browser would; the Done and Save tests expect it false
    // again after the close.
    browser->isPresenting = true;
    root->present(screen, true);
    uitest::settle();
    return screen;
  }

  /// Runs a button's action and waits for the screen to close its document when it leaves.
  void pressAndWaitForClose(MIDIDocumentViewController& screen, const std::string& action,
                            platform::ScopedConsoleCapture& console) {
    // performAction is true only when the screen has an action of that name.
    ASSERT_TRUE(screen.performAction(action, nullptr));
    // Either log line shows that viewDidDisappear ran the close; settle then lets the rest of the
    // queued close work finish.
    ASSERT_TRUE(uitest::spinUntil([&] {
      return console.contains("MIDIDocumentViewController::viewDidDisappear() : Document closed.") ||
             console.contains("MIDIDocumentViewController::viewDidDisappear() : Error closing document.");
    }));
    uitest::settle();
  }

  // Reads at most 1 << 20 bytes, that is 1048576; a missing or unreadable file yields an empty
  // vector rather than failing the test here.
  Bytes fileBytes(const platform::Url& url) { return platform::readFile(url.path(), 1 << 20).value_or(Bytes{}); }

  std::string folder;
  std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
  std::shared_ptr<platform::ViewController> root = std::make_shared<platform::ViewController>();
  // Holds a random source seeded with 7 for the length of each test.
  platform::ScopedRandomSource random{platform::ScopedRandomSource::seeded(7)};
};

// A fresh document has a temporary file named "New MIDI Idea.mid", Standard MIDI File bytes with
// notes, and unsaved changes; saving it for creation and reopening gives the same bytes back.
TEST_F(MIDIDocumentTest, NewIdeaIsSavedForCreationAndReopensWithItsBytesAndEvents) {
  auto fresh = std::make_shared<MIDIDocument>();
  EXPECT_EQ(fresh->fileURL().path(), platform::temporaryDirectory() + "/New MIDI Idea.mid");
  ASSERT_TRUE(fresh->data);
  EXPECT_TRUE(isStandardMIDIFile(*fresh->data));
  EXPECT_TRUE(fresh->hasUnsavedChanges());
  EXPECT_GT(noteOns(fresh->getEvents()), 0u);
  const Bytes idea = *fresh->data;
  // Dropped before the console capture starts, so only the saved and reopened documents are
  // logged.
  fresh.reset();

  platform::ScopedConsoleCapture console;
  const platform::Url url = createIdea("idea.mid");
  const Bytes written = fileBytes(url);
  EXPECT_TRUE(isStandardMIDIFile(written));
  // The save logs the file type it writes.
  EXPECT_TRUE(console.contains(" - type: public.midi-audio"));
  // A new document has no state registration.
  EXPECT_FALSE(console.contains("MIDIDocument::updateDocumentState()"));

  auto screen = openScreen(url);
  auto& document = *screen->document();
  EXPECT_EQ(document.data, written);
  EXPECT_GT(noteOns(document.getEvents()), 0u);
  // Every event lies before beat 16, the fake sequencer's length, with a tolerance of 1e-9 for
  // rounding.
  for (const auto& event : document.getEvents()) EXPECT_LT(event->beats, 16.0 + 1e-9);
  // Shown, then played (through the browser) before the screen appeared.
  ASSERT_EQ(browser->played.size(), 1u);
  EXPECT_EQ(browser->played[0], written);
  EXPECT_TRUE(console.contains("MIDIDocumentViewController::midiDocumentUpdateEvents()"));
  EXPECT_TRUE(console.contains("MIDIDocument::read()"));
  EXPECT_TRUE(console.contains(" - url:  " + url.absoluteString()));
  EXPECT_TRUE(console.contains(" - type:  public.midi-audio"));
  EXPECT_TRUE(console.contains("Arranger::makeSequence() : There are no events for mixing."));
  EXPECT_TRUE(console.contains("MIDIDocument::updateDocumentState() : Document entered normal state."));
  EXPECT_EQ(screen->labelFile->text().toStdString(), "File: idea");
  EXPECT_EQ(screen->title(), "idea");
  // The content view reports its events to the document it shows.
  EXPECT_EQ(screen->contentView->delegate().get(), screen->document().get());
}

// Generating swaps in new bytes and events, stops the sequencer once, plays the new bytes once and
// updates the screen once, yet leaves no unsaved change.
TEST_F(MIDIDocumentTest, GenerateReplacesTheIdeaWithoutMarkingTheDocumentChanged) {
  const platform::Url url = createIdea("idea.mid");
  const Bytes original = fileBytes(url);
  auto screen = openScreen(url);
  auto& document = *screen->document();
  const auto firstEvents = document.getEvents();
  // Forgets the play made while opening, so the counts below start from zero.
  browser->played.clear();

  platform::ScopedConsoleCapture console;
  screen->performAction("onGenerate:", nullptr);
  ASSERT_TRUE(document.data);
  EXPECT_NE(*document.data, original);
  EXPECT_TRUE(isStandardMIDIFile(*document.data));
  EXPECT_FALSE(document.hasUnsavedChanges());
  EXPECT_NE(document.getEvents(), firstEvents);
  EXPECT_EQ(browser->fakeSequencer->stops, 1);
  ASSERT_EQ(browser->played.size(), 1u);
  EXPECT_EQ(browser->played[0], *document.data);
  EXPECT_EQ(console.count("MIDIDocumentViewController::midiDocumentUpdateEvents()"), 1);

  // Play hands the generated idea, not the file's, to the browser again.
  screen->performAction("onButtonPlay:", nullptr);
  EXPECT_EQ(browser->fakeSequencer->stops, 2);
  ASSERT_EQ(browser->played.size(), 2u);
  EXPECT_EQ(browser->played[1], *document.data);
}

// Each row names how many ideas are generated and which button closes the screen; Done never
// writes, Save writes the bytes shown, which with no generation are the file's own.
TEST_F(MIDIDocumentTest, DoneLeavesTheFileAndSaveWritesTheLastGeneratedIdea) {
  struct Case {
    int generations;
    const char* action;
    bool writes;
  };
  const Case cases[] = {
      {0, "onButtonDone:", false},
      {1, "onButtonDone:", false},
      {0, "onButtonSave:", true},
      {2, "onButtonSave:", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " after " + std::to_string(c.generations));
    // Each case gets its own file; n is one past the case index after this line, so for the third
    // case n is 3, matching screensClosed below because the browser lives across cases.
    const platform::Url url = createIdea("case" + std::to_string(n++) + ".mid");
    const Bytes original = fileBytes(url);
    auto screen = openScreen(url);
    for (int i = 0; i < c.generations; ++i) screen->performAction("onGenerate:", nullptr);
    const Bytes shown = *screen->document()->data;
    // Taken after generating, since each generation also stops playback.
    const int stopsBefore = browser->fakeSequencer->stops;

    platform::ScopedConsoleCapture console;
    pressAndWaitForClose(*screen, c.action, console);
    EXPECT_EQ(fileBytes(url), c.writes ? shown : original);
    EXPECT_TRUE(console.contains("MIDIDocumentViewController::viewDidDisappear() : Document closed."));
    EXPECT_FALSE(browser->isPresenting);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The button stopped playback, and so did the close.
    EXPECT_EQ(browser->fakeSequencer->stops, stopsBefore + 2);
    // The screen is never shown again: the idea goes, and the browser hears of it.
    EXPECT_FALSE(screen->document()->data);
    EXPECT_TRUE(screen->document()->getEvents().empty());
    EXPECT_FALSE(screen->contentView->delegate());
    // One closed screen per case so far, as n counts the cases run.
    EXPECT_EQ(browser->screensClosed, n);
  }
}

// Once an idea has been made, the phrase folder listings are cached; leaving the screen drops that
// cache, so the next idea lists each of the five folders from disk again.
TEST_F(MIDIDocumentTest, LeavingTheScreenListsThePhraseFoldersAfreshForTheNextIdea) {
  // A copy of the phrase library, dated back so that its listings are kept.
  namespace fs = std::filesystem;
  const std::string resources = testsupport::makeTempFolder("settled-resources");
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* folder : {MIDIClipGenerator::CHORD_PATTERNS_FOLDER, MIDIClipGenerator::CHORD_PHRASES_FOLDER,
                             MIDIClipGenerator::LEADS_FOLDER, MIDIClipGenerator::BASSES_FOLDER,
                             MIDIClipGenerator::DRUMS_FOLDER}) {
    fs::create_directories(resources + folder);
    fs::copy(MIDI_IDEAS_BINARY_DIR "/Resources" + std::string(folder), resources + folder);
    fs::last_write_time(resources + folder, hourAgo);
  }
  // Points the resources at the copy for this test only.
  testsupport::ScopedResources scoped(resources);
  // Returns how many disk listings one arrangement needed, with its console output silenced.
  const auto listingsOfAnIdea = [] {
    const uint64_t before = PhraseFolderIndex::diskListings();
    platform::ScopedConsoleSilence silence;
    MIDIClipGenerator().makeArrangement();
    return PhraseFolderIndex::diskListings() - before;
  };

  auto screen = openScreen(createIdea("listing.mid"));
  // The first idea may list folders from disk; its count is ignored.
  listingsOfAnIdea();
  // A second idea reuses the listings and reads no folder.
  ASSERT_EQ(listingsOfAnIdea(), 0u);
  platform::ScopedConsoleCapture console;
  pressAndWaitForClose(*screen, "onButtonDone:", console);
  // Five listings, one for each folder copied above.
  EXPECT_EQ(listingsOfAnIdea(), 5u);
}

// Bytes that are no MIDI file still open: the document keeps them, shows no events and plays
// nothing, and Play and Save pass them on untouched.
TEST_F(MIDIDocumentTest, GarbageBytesOpenWithoutEventsAndAreWrittenBackUnchanged) {
  const platform::Url url = platform::Url::fileURL(folder + "/garbage.mid");
  const Bytes garbage = {'n', 'o', 't', ' ', 'a', ' ', 'M', 'I', 'D', 'I', ' ', 'f', 'i', 'l', 'e'};
  ASSERT_TRUE(platform::writeFileAtomically(url.path(), garbage));

  platform::ScopedConsoleCapture console;
  auto screen = openScreen(url);
  auto& document = *screen->document();
  EXPECT_EQ(document.data, garbage);
  EXPECT_TRUE(document.getEvents().empty());
  // Nothing is played on opening because no sequence could be made from the bytes.
  EXPECT_TRUE(browser->played.empty());
  EXPECT_FALSE(console.contains("MIDIDocumentViewController::midiDocumentUpdateEvents()"));
  EXPECT_TRUE(console.contains("MIDIDocument::sequenceFromData() : Error: Could not populate music sequence with data. Status: "));
  EXPECT_TRUE(console.contains("MIDIDocument::load() : Error: MusicSequence is nil."));

  // Play hands the same bytes on; Save writes them back as they were.
  screen->performAction("onButtonPlay:", nullptr);
  ASSERT_EQ(browser->played.size(), 1u);
  EXPECT_EQ(browser->played[0], garbage);
  pressAndWaitForClose(*screen, "onButtonSave:", console);
  EXPECT_EQ(fileBytes(url), garbage);
}

// Each row gives event counts by type and whether a document with them opens: notes and meta
// events weigh one each, raw data weighs two plus one for every 24 bytes, and the total may reach
// maxEvents but not pass it.
TEST(MIDIDocumentLimit, NotesOpenUpToTheLimitAndRawDataCountsByItsSize) {
  const auto raw = platform::kMusicEventType_MIDIRawData;
  const uint64_t limit = MIDIDocument::maxEvents;
  // For example limit - 2 notes plus one raw event of 23 bytes weigh limit - 2 + 2 + 0 = limit and
  // open, while 24 bytes add one more and refuse.
  const struct {
    uint64_t notes, rawEvents, rawBytes, metas;
    bool opens;
  } cases[] = {
      {1000000, 0, 0, 0, true},  // a million notes open
      {limit, 0, 0, 0, true},
      {limit + 1, 0, 0, 0, false},
      {limit - 10, 0, 0, 11, false},
      {0, limit / 2, 0, 0, true},  // raw data counts twice
      {0, limit / 2 + 1, 0, 0, false},
      {limit - 2, 1, 23, 0, true},  // and once more per 24 bytes
      {limit - 2, 1, 24, 0, false},
      {0, 1, 16 * 1024 * 1024, 0, true},   // one large system exclusive: its node keeps 1 KB
      {0, 16000, 16000 * 1028, 0, true},   // a 16 MB file of 1 KB system exclusives
      {0, 450000, 450000 * 36, 0, false},  // a 16 MB file of short ones
  };
  for (const auto& c : cases) {
    // Both tables start at zero, so only the types set below count.
    platform::MusicEventTypeCounts counts{}, bytes{};
    counts[platform::kMusicEventType_MIDINoteMessage] = c.notes;
    counts[platform::kMusicEventType_Meta] = c.metas;
    counts[raw] = c.rawEvents;
    bytes[raw] = c.rawBytes;
    // In the last row 450000 raw events already weigh 900000 before their bytes are added, while
    // the row before holds as many bytes in only 16000 events and opens.
    EXPECT_EQ(MIDIDocument::withinEventLimit(counts, bytes), c.opens) << c.notes << " " << c.rawEvents;
  }
}

// A file whose event count passes maxEvents is refused when the sequence is built: load itself
// reports no error, the bytes stay, and no events reach the screen.
TEST_F(MIDIDocumentTest, AFileOfMoreEventsThanTheLimitIsRefusedBeforeItsTree) {
  // Controller changes in running status, one more than a document opens.
  Bytes body = {0x00, 0xB0, 0x07, 0x40};
  // Three bytes for each repeated event plus four for the first event and four for the
  // end-of-track meta event.
  body.reserve(3 * MIDIDocument::maxEvents + 8);
  for (uint64_t i = 1; i <= MIDIDocument::maxEvents; ++i) body.insert(body.end(), {0x00, 0x07, 0x40});
  // End-of-track meta event, closing the single track.
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  const Bytes file = testsupport::smfFile(0, 96, {testsupport::smfChunk(body)});

  auto screen = std::make_shared<MIDIDocumentViewController>();
  screen->browser = browser;
  auto document = std::make_shared<MIDIDocument>(platform::Url::fileURL(folder + "/huge.mid"));
  // The screen is the delegate, so any event update would be logged; the test checks none arrives.
  document->delegate = screen;
  platform::ScopedConsoleCapture console;
  EXPECT_EQ(document->load(platform::DocumentContents(file), platform::StandardMIDIFileType), std::nullopt);
  EXPECT_EQ(document->data, file);
  EXPECT_TRUE(document->getEvents().empty());
  EXPECT_TRUE(browser->played.empty());
  EXPECT_TRUE(console.contains("MIDIDocument::sequenceFromData() : Error: The file has more events than a document "
                               "shows (1000000). Status: -10883"));
  EXPECT_TRUE(console.contains("MIDIDocument::load() : Error: MusicSequence is nil."));
  EXPECT_FALSE(console.contains("MIDIDocumentViewController::midiDocumentUpdateEvents()"));
}

// Contents that are not bytes leave data empty; afterwards a save with absent or empty data fails
// and the file on disk keeps its earlier bytes.
TEST_F(MIDIDocumentTest, ContentsThatAreNoBytesLeaveTheDocumentEmptyAndNeverSaveEmptyFiles) {
  const platform::Url url = createIdea("idea.mid");
  const Bytes original = fileBytes(url);
  auto document = std::make_shared<MIDIDocument>(url);
  platform::ScopedConsoleCapture console;
  // Loading non-byte contents still returns no error while logging that they are not data.
  EXPECT_EQ(document->load(platform::DocumentContents(42), std::nullopt), std::nullopt);
  EXPECT_FALSE(document->data);
  EXPECT_TRUE(console.contains(" is not an instance of NSData."));

  // Neither absent nor empty bytes replace the file.
  for (std::optional<Bytes> data : {std::optional<Bytes>{}, std::optional<Bytes>{Bytes{}}}) {
    document->data = data;
    std::optional<bool> saved;
    document->save(url, platform::DocumentSaveOperation::forOverwriting, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(uitest::spinUntil([&] { return saved.has_value(); }));
    EXPECT_EQ(saved, false);
    EXPECT_EQ(fileBytes(url), original);
  }
  EXPECT_TRUE(console.contains("MIDIDocument::contents() : Error: Data is nil."));
  EXPECT_TRUE(console.contains("MIDIDocument::handleError() : Error: "));
}

// When the new idea cannot be turned into bytes, generation leaves data, events, the change count
// and the browser as they were.
TEST_F(MIDIDocumentTest, FailedConversionInGenerateChangesNothing) {
  const platform::Url url = createIdea("idea.mid");
  auto document = std::make_shared<TestDocument>(url);
  auto screen = openScreen(url, document);
  const Bytes before = *document->data;
  const auto eventsBefore = document->getEvents();
  // Marks the document changed, so the test can see that the failed generation does not clear it.
  document->updateChangeCount(platform::DocumentChangeKind::done);
  browser->played.clear();

  platform::ScopedConsoleCapture console;
  // Only this one generation fails; makeIdea clears the flag.
  document->failNextIdea = true;
  screen->performAction("onGenerate:", nullptr);
  EXPECT_TRUE(console.contains("MIDIDocument::sequenceData() : Error: Could not convert music sequence to data. Status: "));
  EXPECT_EQ(document->data, before);
  EXPECT_EQ(document->getEvents(), eventsBefore);
  EXPECT_TRUE(browser->played.empty());
  EXPECT_FALSE(console.contains("MIDIDocumentViewController::midiDocumentUpdateEvents()"));
  EXPECT_TRUE(document->hasUnsavedChanges());
}

// A close whose autosave fails logs the saving error, then the closed state, then the saving error
// again, in that order.
TEST_F(MIDIDocumentTest, StateChangesAreLoggedInOrder) {
  const platform::Url url = createIdea("idea.mid");
  auto document = std::make_shared<MIDIDocument>(url);
  std::optional<bool> opened;
  document->open([&](bool ok) { opened = ok; });
  ASSERT_TRUE(uitest::spinUntil([&] { return opened.has_value(); }));

  // A close whose save fails: the saving error, then closed plus saving error.
  platform::ScopedConsoleCapture console;
  // Without data and with a change pending, the save made by close has nothing to write and fails.
  document->data.reset();
  document->updateChangeCount(platform::DocumentChangeKind::done);
  std::optional<bool> closed;
  document->close([&](bool ok) { closed = ok; });
  ASSERT_TRUE(uitest::spinUntil([&] { return closed.has_value(); }));
  EXPECT_EQ(closed, false);
  std::vector<std::string> stateLines;
  for (const auto& line : console.lines()) {
    if (line.starts_with("MIDIDocument::updateDocumentState()")) stateLines.push_back(line);
  }
  EXPECT_EQ(stateLines, (std::vector<std::string>{
                            "MIDIDocument::updateDocumentState() : Error: Document saving error.",
                            "MIDIDocument::updateDocumentState() : Document has been closed.",
                            "MIDIDocument::updateDocumentState() : Error: Document saving error.",
                        }));
}

// The beat count is the sequencer's length rounded down to whole beats, at least 16, and 16
// whenever there is no browser, no sequencer or no usable finite length.
TEST_F(MIDIDocumentTest, BeatCountIsTheSequencersWholeBeatsAndAtLeastSixteen) {
  auto document = std::make_shared<MIDIDocument>(platform::Url::fileURL(folder + "/x.mid"));
  // With no global browser the document has no sequencer to ask.
  browserViewController.reset();
  EXPECT_EQ(document->getBeatCount(), 16.0);
  browserViewController = browser;
  browser->sequencer = nullptr;
  EXPECT_EQ(document->getBeatCount(), 16.0);
  browser->sequencer = browser->fakeSequencer;
  const struct {
    double beats, expected;
  } cases[] = {{1, 16},
               {16, 16},
               {16.9, 16},
               {17.99, 17},
               {32.5, 32},
               {64, 64},
               {-5, 16},
               {std::numeric_limits<double>::quiet_NaN(), 16},
               {std::numeric_limits<double>::infinity(), 16},
               {1e300, 16}};
  for (const auto& c : cases) {
    browser->fakeSequencer->beats = c.beats;
    EXPECT_EQ(document->getBeatCount(), c.expected) << c.beats;
  }
}

// The screen registers itself with the "Main" storyboard, has all its outlets after loading,
// ignores every button without a browser or document, and names a missing file "Unknown Document".
TEST_F(MIDIDocumentTest, ScreenIsRegisteredAndDoesNothingWithoutBrowserOrDocument) {
  registerMIDIDocumentViewController();
  auto storyboard = platform::Storyboard::named("Main");
  ASSERT_TRUE(storyboard);
  auto screen = std::dynamic_pointer_cast<MIDIDocumentViewController>(
      storyboard->instantiateViewController("MIDIDocumentViewController"));
  ASSERT_TRUE(screen);
  screen->loadViewIfNeeded();
  ASSERT_TRUE(screen->contentView && screen->buttonDone && screen->labelFile && screen->buttonGenerate &&
              screen->buttonSave && screen->buttonPlay);

  // No browser, no document: Done and Save keep the screen; Generate and Play do nothing.
  platform::ScopedConsoleCapture console;
  for (const char* action : {"onButtonDone:", "onButtonSave:", "onGenerate:", "onButtonPlay:"}) {
    EXPECT_TRUE(screen->performAction(action, nullptr));
  }
  uitest::settle();
  // Not one line is logged by the four actions with no browser or document.
  EXPECT_TRUE(console.lines().empty());

  // A document whose file does not exist has no name.
  screen->setDocument(std::make_shared<MIDIDocument>(platform::Url::fileURL(folder + "/missing.mid")));
  // Called by hand because the screen is never presented here.
  screen->viewWillAppear(false);
  EXPECT_EQ(screen->labelFile->text().toStdString(), "File: Unknown Document");
  EXPECT_EQ(screen->title(), std::nullopt);
  EXPECT_TRUE(console.contains("Unknown Document"));
  // Unregisters "Main", so a later test starts without it.
  platform::Storyboard::removeStoryboard("Main");
}

}  // namespace
