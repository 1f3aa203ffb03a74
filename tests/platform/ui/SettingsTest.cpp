/*
 * These tests cover the backend that keeps defaults in one INI file per domain inside a folder it
 * is given. A fresh backend on the same folder must read each value back with the same kind that
 * was written. Entries written by hand are read leniently. Once the backend is installed, the
 * UserDefaults standard and suite objects go through it. The default folder comes from the
 * configuration home.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "platform/core/Files.hpp"
#include "platform/core/UserDefaults.hpp"
#include "platform/ui/SettingsDefaultsBackend.hpp"
#include "support/QtTestEnvironment.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::DefaultsValue;
using platform::SettingsDefaultsBackend;
using platform::UserDefaults;

TEST(SettingsDefaultsBackend, ValuesKeepTheirKindAcrossProcessesInAFolderOfTheirOwn) {
  const std::string folder = testsupport::makeTempFolder("settings");
  const DefaultsValue frame(DefaultsValue::Dictionary{{"left", 10.5f}, {"top", 20.25f}, {"width", 300.0f}, {"height", 200.0f}});
  // Each entry tests one way the stored text could be misread: separators and a tag-like prefix in
  // plain strings, a large integer, a fraction, false, bytes at both ends of the byte range,
  // nested arrays, a dictionary, a key with path and escape characters, and the empty key.
  const std::vector<std::pair<std::string, DefaultsValue>> values = {
      {"text", DefaultsValue("a, b; c = d")},
      {"typed-looking", DefaultsValue("i:12")},
      {"integer", DefaultsValue(std::int64_t{9007199254740993})},
      {"real", DefaultsValue(0.1)},
      {"flag", DefaultsValue(false)},
      {"bytes", DefaultsValue(DefaultsValue::Data{0, 1, 254, 255})},
      {"list", DefaultsValue(DefaultsValue::Array{1, "two", DefaultsValue::Array{3.5}})},
      {"frame", frame},
      {"with/slash\\and%percent", DefaultsValue("odd key")},
      {"", DefaultsValue("empty key")},
  };
  {
    // The writer is destroyed before the reread, so every value has to be in the file by then.
    SettingsDefaultsBackend backend(folder);
    for (const auto& [key, value] : values) backend.setValue("domain", key, value);
    // The key is set and then removed, so the count check below also shows that removal deletes
    // the key instead of leaving an entry behind.
    backend.setValue("domain", "gone", DefaultsValue(1));
    backend.removeValue("domain", "gone");
  }
  EXPECT_TRUE(platform::fileExists(folder + "/domain.ini"));

  SettingsDefaultsBackend reread(folder);  // a new object reads the file back
  for (const auto& [key, value] : values) {
    auto back = reread.value("domain", key);
    ASSERT_TRUE(back) << key;
    EXPECT_EQ(*back, value) << key;
  }
  EXPECT_EQ(reread.value("domain", "gone"), std::nullopt);
  // The count matches the written list, so the removed key is not among the stored ones.
  EXPECT_EQ(reread.values("domain").size(), values.size());
  // A domain that has no file lists nothing instead of failing.
  EXPECT_TRUE(reread.values("other").empty());
}

TEST(SettingsDefaultsBackend, HandEditedAndDamagedValues) {
  const std::string folder = testsupport::makeTempFolder("settings");
  {
    // QSettings writes the INI directly, bypassing the backend's own encoding of values.
    QSettings ini(QString::fromStdString(folder + "/hand.ini"), QSettings::IniFormat);
    ini.setValue("plain", "hello");
    ini.setValue("badInteger", "i:12x");
    ini.setValue("badList", "a:[1,2");
    ini.setValue("unknownTag", "z:zz");
  }
  SettingsDefaultsBackend backend(folder);
  EXPECT_EQ(backend.value("hand", "plain"), DefaultsValue("hello"));
  // A prefix that looks like a tag but whose body does not parse gives no value at all, not the
  // raw string.
  EXPECT_EQ(backend.value("hand", "badInteger"), std::nullopt);
  EXPECT_EQ(backend.value("hand", "badList"), std::nullopt);
  // A prefix the backend does not recognise is not treated as a tag, so the text comes back as it
  // is.
  EXPECT_EQ(backend.value("hand", "unknownTag"), DefaultsValue("z:zz"));

}

TEST(SettingsDefaultsBackend, StandardStoreAndSuiteRoundTrip) {
  uitest::app();
  const std::string folder = testsupport::makeTempFolder("settings");
  // setDefaultsBackend returns the backend it replaced, which is put back at the end so other
  // tests see the old one.
  auto previous = platform::setDefaultsBackend(std::make_shared<SettingsDefaultsBackend>(folder));
  auto standard = UserDefaults::standard();
  auto suite = UserDefaults::suite("group.roundtrip");
  suite->setInteger("volume", 7);
  standard->setString("name", "idea");
  standard->setURL("last", platform::Url::fileURL("/home/me/New MIDI Idea.mid"));
  // Adding the suite to the standard store makes the suite's keys readable through it, which is
  // why volume reads back through standard.
  standard->addSuiteNamed("group.roundtrip");

  EXPECT_EQ(standard->integer("volume"), 7);
  EXPECT_EQ(standard->string("name"), "idea");
  EXPECT_EQ(standard->url("last")->path(), "/home/me/New MIDI Idea.mid");
  EXPECT_TRUE(platform::fileExists(folder + "/midi-ideas.ini"));
  EXPECT_TRUE(platform::fileExists(folder + "/group.roundtrip.ini"));
  // The three keys are name and last from the standard file plus volume from the added suite.
  EXPECT_EQ(standard->dictionaryRepresentation().size(), 3u);

  // The suite is removed before the old backend is restored, so the shared standard object is left
  // as it was.
  standard->removeSuiteNamed("group.roundtrip");
  platform::setDefaultsBackend(previous);
}

TEST(SettingsDefaultsBackend, DefaultFolderFollowsTheConfigurationHome) {
  uitest::app();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The test relies on the environment having XDG_CONFIG_HOME set.
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(SettingsDefaultsBackend::defaultFolder(), std::string(config) + "/midi-ideas");
}

}  // namespace
