// The application from start to termination: the default document, the scene, the audio graph,
// playback with its state notices, the life cycle, alerts, the guard against a second screen
// and the help action.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <any>
#include <cstdlib>
#include <functional>

#include "AppFixture.hpp"
#include "AudioUnits/BuiltinUnits/AudioUnitMIDISynth.hpp"
#include "HelpViewController/HelpViewController.hpp"
#include "platform/audio/AVAudioSession.hpp"
#include "platform/audio/AVAudioUnit.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/ui/AlertController.hpp"
#include "support/StandardMIDIFileBytes.hpp"

namespace {

using apptest::AppTest;
using apptest::settle;
using apptest::spinUntil;

// Name of the document a first start copies from the resource folder into the documents folder;
// tests below look for it there and in the working directory.
const char* const kDefault = "New MIDI Idea.mid";

/// One note on channel 0, `beats` long, 480 ticks per quarter note.
std::vector<uint8_t> shortPiece(uint32_t beats) {
  using namespace testsupport;
  // Format 1 with two tracks: a tempo track at 120, and one note on key 60 from tick 0 to tick 480
  // × beats, so shortPiece(1) lasts one quarter note and shortPiece(16) sixteen.
  return smfFile(1, 480, {smfTrack({smfTempo(0, 120.0)}),
                          smfTrack({smfNoteOn(0, 0, 60), smfNoteOff(480 * beats, 0, 60)})});
}

TEST_F(AppTest, FirstStartCopiesTheDefaultDocumentAndBuildsTheAudioGraph) {
  platform::ScopedConsoleCapture console;
  auto& browser = launch();

  // An empty documents folder must receive a byte-for-byte copy of the resource, and start-up must
  // log neither the "already existed" notice nor any ERROR line.
  const std::string copied = documents + "/" + kDefault;
  ASSERT_TRUE(platform::fileExists(copied));
  EXPECT_EQ(platform::readFile(copied), platform::readFile(apptest::resourceFolder + "/" + kDefault));
  EXPECT_FALSE(console.contains("already existed"));
  EXPECT_FALSE(console.contains("ERROR"));

  // Global reference, browser options, the session and the scene.
  EXPECT_EQ(browserViewController.lock().get(), static_cast<BrowserInterface*>(&browser));
  EXPECT_TRUE(browser.allowsDocumentCreation());
  EXPECT_FALSE(browser.allowsPickingMultipleItems());
  auto& session = platform::AVAudioSession::sharedInstance();
  EXPECT_EQ(session.category(), platform::AVAudioSessionCategoryPlayback);
  EXPECT_EQ(session.preferredSampleRate(), 48000.0);
  EXPECT_TRUE(session.isActive());
  // The scene session must carry exactly one user-info entry, "browser", holding the string "main
  // browser".
  auto sceneSession = BrowserSceneDelegate::browserSceneSession();
  ASSERT_TRUE(sceneSession);
  ASSERT_EQ(sceneSession->userInfo.size(), 1u);
  EXPECT_EQ(std::any_cast<std::string>(sceneSession->userInfo.at("browser")), "main browser");

  // synth -> limiter -> main mixer, engine running.
  auto engine = browser.audioEngine();
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->isRunning());
  ASSERT_TRUE(browser.midiSynth() && browser.midiSynth()->midiSynth);
  // The synth's output bus 0 must have exactly one connection, to an effect whose subtype reads
  // "lmtr", and that effect's single output must reach the main mixer; an extra connection fails
  // the size checks.
  auto toLimiter = engine->outputConnectionPoints(browser.midiSynth()->midiSynth, 0);
  ASSERT_EQ(toLimiter.size(), 1u);
  // The cast yields null when the node is not an effect unit, so the ASSERT stops the test before
  // the pointer is used.
  auto limiter = std::dynamic_pointer_cast<platform::AVAudioUnitEffect>(toLimiter[0].node);
  ASSERT_TRUE(limiter);
  EXPECT_EQ(platform::fourCharCodeText(limiter->componentDescription().componentSubType), "lmtr");
  auto toMixer = engine->outputConnectionPoints(limiter, 0);
  ASSERT_EQ(toMixer.size(), 1u);
  EXPECT_EQ(toMixer[0].node, engine->mainMixerNode());
  EXPECT_EQ(browser.midiSynth()->audioUnit->contextName(), std::optional<std::string>("Internal MIDI Synth (MT)"));
  EXPECT_TRUE(console.contains("DocumentBrowserViewController::startEngine() : The audio engine was started."));

  // Termination stops the engine and releases the session.
  quit();
  EXPECT_FALSE(engine->isRunning());
  EXPECT_FALSE(session.isActive());
}

TEST_F(AppTest, LaterStartsKeepTheUsersDefaultDocument) {
  // The first launch and quit only put the default document in place, so the next launch finds it
  // already there.
  launch();
  quit();
  const std::string copied = documents + "/" + kDefault;
  // Three arbitrary bytes make the file differ from the resource, so an overwrite by the next
  // launch would show.
  ASSERT_TRUE(platform::writeFileAtomically(copied, {1, 2, 3}));

  platform::ScopedConsoleCapture console;
  launch();
  // The notice quotes the file URL's absolute string, so the expected line is built from the same
  // path.
  EXPECT_EQ(console.count("DocumentBrowserViewController::provideDefaultDocuments(): The default document '" +
                          platform::Url::fileURL(copied).absoluteString() + "' already existed."),
            1u);
  EXPECT_EQ(platform::readFile(copied), (std::vector<uint8_t>{1, 2, 3}));
  quit();

  // A deleted default document comes back.
  ASSERT_TRUE(platform::removeItem(copied));
  launch();
  EXPECT_TRUE(platform::fileExists(copied));
}

TEST_F(AppTest, NoPrivateFolderRemainsWhenTheProgramEnds) {
  // The program runs in a child process whose temporary folder is a fresh one of ours; it
  // leaves a file in its private folder, as a failed New does, is ended and exits. A session's
  // logout (SIGTERM) and Ctrl-C (SIGINT) end it as closing its window does: sound stopped,
  // the folder removed, status 0.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh folder as TMPDIR lets the loop below list what each child process left behind.
  const std::string temporary = testsupport::makeTempFolder("tmp");
  apptest::ScopedEnvironment tmpdir("TMPDIR", temporary);
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  // Each case is run by the child from the main queue once the event loop has started.
  const Case cases[] = {
      {"quit", [] { QCoreApplication::quit(); }},
      {"window closed", [] { platform::Application::shared()->scene()->window->widget()->close(); }},
      {"SIGTERM", [] { ::kill(::getpid(), SIGTERM); }},
      {"SIGINT", [] { ::kill(::getpid(), SIGINT); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs in the child: status 2 when the orphan file can't be written, 3 when no engine was
    // found or it still runs after the loop ends, otherwise the application's own status, which
    // must be 0.
    auto program = [&c] {
      const std::vector<uint8_t> orphan = {1, 2, 3};
      if (!platform::writeFileAtomically(platform::temporaryDirectory() + "/New MIDI Idea.mid", orphan)) return 2;
      std::shared_ptr<platform::AVAudioEngine> engine;
      // Queued before ApplicationMain, so it runs only after the loop starts and the browser
      // exists; keeping the engine here lets it be checked after ApplicationMain returns.
      platform::MainQueue::async([&engine, &c] {
        auto browser = std::dynamic_pointer_cast<DocumentBrowserViewController>(browserViewController.lock());
        if (browser) engine = browser->audioEngine();
        c.end();
      });
      // Static and writable because argv entries are char* and must stay valid while the
      // application runs.
      static char name[] = "midi-ideas";
      char* argv[] = {name, nullptr};
      platform::SceneConfiguration scene;
      scene.makeDelegate = [] { return std::make_shared<BrowserSceneDelegate>(); };
      const int result = platform::ApplicationMain(1, argv, std::make_shared<AppDelegate>(), scene);
      if (!engine || engine->isRunning()) return 3;
      return result;
    };
    // In threadsafe style the child re-executes the test binary and runs this test up to here, so
    // each ending, by signal or by quit, happens in a process of its own.
    EXPECT_EXIT(std::exit(program()), ::testing::ExitedWithCode(0), "");
    // (Qt may leave its own runtime folder there when the desktop names none.)
    for (const auto& name : platform::listDirectory(temporary)) EXPECT_FALSE(name.starts_with("midi-ideas-")) << name;
  }
}

TEST_F(AppTest, WithoutAResourceFolderNothingIsCopiedIntoTheWorkingDirectory) {
  // A resource path that doesn't exist must log the nil notice once, copy the document neither
  // into documents nor into the working directory, and still start the engine.
  setenv("MIDI_IDEAS_RESOURCES", (documents + "/missing").c_str(), 1);
  platform::ScopedConsoleCapture console;
  auto& browser = launch();
  EXPECT_EQ(console.count("ViewController::getDirectories() : Resources folder is nil."), 1u);
  EXPECT_TRUE(console.contains("the default document is not provided"));
  EXPECT_FALSE(platform::fileExists(documents + "/" + kDefault));
  EXPECT_FALSE(platform::fileExists(kDefault));
  EXPECT_TRUE(browser.audioEngine()->isRunning());  // start-up goes on
}

TEST_F(AppTest, PlaybackReportsPlayStopAndCompletion) {
  auto& browser = launch();
  platform::ScopedConsoleCapture console;
  browser.playSequence(shortPiece(1));
  ASSERT_TRUE(browser.sequencer);
  // One quarter note plays quickly; eight seconds leaves room for a slow start.
  EXPECT_TRUE(spinUntil([&] { return console.contains("sequencer finished."); }, 8000));
  const auto lines = console.lines();
  // Gives a line's index, or lines.size() when it is absent; a missing line sorts last, so the
  // final check, that "sequencer finished." is present, keeps the two comparisons before it from
  // passing on absent lines.
  auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  EXPECT_LT(at("sequencer state: play"), at("sequencer state: stop"));
  EXPECT_LT(at("sequencer state: stop"), at("sequencer finished."));
  EXPECT_LT(at("sequencer finished."), static_cast<long>(lines.size()));
}

TEST_F(AppTest, ANewPlaybackStopsThePreviousOne) {
  auto& browser = launch();
  platform::ScopedConsoleCapture console;
  // Sixteen beats keep the first piece playing while the second one is started.
  browser.playSequence(shortPiece(16));
  auto first = browser.sequencer;
  // Waiting for the first play notice makes sure the first sequencer is really playing before it
  // is replaced.
  ASSERT_TRUE(spinUntil([&] { return console.count("sequencer state: play") == 1; }));
  browser.playSequence(shortPiece(16));
  EXPECT_NE(browser.sequencer, first);
  // The replacement must be a new sequencer, and the old one must log exactly one stop and no
  // longer play.
  EXPECT_TRUE(spinUntil([&] { return console.count("sequencer state: play") == 2; }));
  EXPECT_EQ(console.count("sequencer state: stop"), 1u);
  EXPECT_FALSE(first->isPlaying());
  EXPECT_TRUE(browser.sequencer->isPlaying());
}

TEST_F(AppTest, BackgroundStopsPlaybackAndForegroundRestartsOnlyTheEngine) {
  auto& browser = launch();
  platform::ScopedConsoleCapture console;
  browser.playSequence(shortPiece(16));
  ASSERT_TRUE(spinUntil([&] { return console.count("sequencer state: play") == 1; }));

  // Going to the background must log its notice, stop playback once and stop the engine.
  app->enterBackground();
  settle();
  EXPECT_TRUE(console.contains("DocumentBrowserViewController::onBackground(): The app has gone to background."));
  EXPECT_EQ(console.count("sequencer state: stop"), 1u);
  EXPECT_FALSE(browser.audioEngine()->isRunning());

  // Coming back restarts the engine only: the play count stays at one and the sequencer stays
  // stopped.
  app->enterForeground();
  settle();
  EXPECT_TRUE(browser.audioEngine()->isRunning());
  EXPECT_EQ(console.count("sequencer state: play"), 1u);
  EXPECT_FALSE(browser.sequencer->isPlaying());

  // Coming to the foreground while the engine runs only warns.
  browser.onForeground();
  settle();
  EXPECT_EQ(console.count("DocumentBrowserViewController::startEngine() : Warning: The audio engine is already active."),
            1u);
}

TEST_F(AppTest, AFailedImportShowsAnAlertThatHoldsBackOpeningsUntilOK) {
  auto& browser = launch();
  platform::ScopedConsoleCapture console;
  const auto url = platform::Url::fileURL("/nowhere/x.mid");
  // With no error object, the alert message names the file path instead.
  browser.failedToImportDocument(browser, url, std::nullopt);
  auto alert = std::dynamic_pointer_cast<platform::AlertController>(browser.presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), std::optional<std::string>("File Error"));
  EXPECT_EQ(alert->message(), std::optional<std::string>("Could not open file '/nowhere/x.mid'."));
  EXPECT_TRUE(browser.isPresenting);
  settle();
  EXPECT_EQ(console.count("Could not open file '/nowhere/x.mid'."), 1u);

  // While the alert is up, any opening is refused with exactly one warning.
  browser.presentDocument(platform::Url::fileURL(documents + "/" + kDefault));
  EXPECT_EQ(console.count("DocumentBrowserViewController::presentDocument() : Warning: There is already a view "
                          "controller presenting. Canceling."),
            1u);

  // triggerAction is asserted since it reports whether an action titled "OK" was found; after it,
  // the browser must stop presenting.
  ASSERT_TRUE(alert->triggerAction("OK"));
  EXPECT_TRUE(spinUntil([&] { return !browser.isPresenting; }));
  EXPECT_FALSE(browser.presentedViewController());

  // With an error object the detail is its description.
  browser.failedToImportDocument(browser, url, platform::Error::file(platform::ioErr, "Disk on fire"));
  alert = std::dynamic_pointer_cast<platform::AlertController>(browser.presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), std::optional<std::string>("Disk on fire"));
}

TEST_F(AppTest, TheSceneOpensOnlyFilesAndReportsFailedReveals) {
  launch();
  platform::ScopedConsoleCapture console;
  // A URL that is not a file is refused with a console message.
  app->openURLContexts({{*platform::Url::fromString("https://example.org/x.mid"), {}}});
  settle();
  EXPECT_TRUE(console.contains("Only files can be opened"));

  // For a file that is missing, the console gets "\"false\"" on the line just before the failure,
  // which starts with the file URL and an Optional(" error text.
  app->openURLContexts({{platform::Url::fileURL(documents + "/missing.mid"), {false}}});
  EXPECT_TRUE(spinUntil([&] { return console.contains("Failed to reveal the document at "); }));
  const auto lines = console.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "\"false\"");
  // rfind with position 0 returns 0 only when the line starts with the given prefix.
  EXPECT_EQ(lines.back().rfind("Failed to reveal the document at " +
                                   platform::Url::fileURL(documents + "/missing.mid").absoluteString() +
                                   " : Optional(\"",
                               0),
            0u);
}

TEST_F(AppTest, TheHelpActionOpensTheWebSiteWhenThereIsOneAndShowsTheManual) {
  std::vector<std::string> opened;
  // Links are recorded instead of opened; the previous opener is put back after the action so
  // later tests are unaffected.
  auto previous = platform::Application::setURLOpener([&](const platform::Url& url) {
    opened.push_back(url.absoluteString());
    return true;
  });
  auto& browser = launch();
  platform::ScopedConsoleCapture console;
  EXPECT_TRUE(browser.performAction("showHelp:", nullptr));
  settle();
  platform::Application::setURLOpener(previous);

  // The web site, when the build names one; nothing otherwise.
  std::vector<std::string> expected;
  // webRoot is optional; with none, no link may have been opened at all.
  if (const auto& root = HelpViewController::webRoot()) expected.push_back(root->absoluteString());
  EXPECT_EQ(opened, expected);
  EXPECT_GE(console.count("showHelp:"), 1u);  // the action's validation
  EXPECT_EQ(console.count("showHelp"), 1u);   // the segue
  // The help action must present a HelpViewController whose identifier is "showHelp".
  auto help = std::dynamic_pointer_cast<HelpViewController>(browser.presentedViewController());
  ASSERT_TRUE(help);
  EXPECT_EQ(help->identifier, "showHelp");

  help->onButtonExit(nullptr);
  // The second segue is made only once the first help screen is gone, since the browser holds back
  // a new screen while another is presented.
  ASSERT_TRUE(spinUntil([&] { return !browser.presentedViewController(); }));
  browser.performSegue("showInfo", &browser);
  help = std::dynamic_pointer_cast<HelpViewController>(browser.presentedViewController());
  ASSERT_TRUE(help);
  EXPECT_EQ(help->identifier, "showInfo");
  settle();  // the screen's loader runs while its web view exists
  help->onButtonExit(nullptr);
  EXPECT_TRUE(spinUntil([&] { return !browser.presentedViewController(); }));
}

}  // namespace
