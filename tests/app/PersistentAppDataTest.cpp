/*
 * Tests PersistentAppData, one shared instance that reads and writes typed values in a standard
 * store, a shared suite and a combined view of both. Each test points the platform defaults at
 * settings files in a fresh temporary folder and restores the previous backend afterwards, so the
 * shared instance sees empty stores at every start. The tests cover raw storage values, missing
 * keys, typed round trips, which store sees which, frames converted to and from dictionaries, and
 * the dump of all three stores.
 */
#include <gtest/gtest.h>

#include "Common/PersistentAppData.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/ui/SettingsDefaultsBackend.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::DefaultsValue;
using Storage = PersistentAppData::Storage;

/// Every test gets empty stores in a settings folder of its own.
class PersistentAppDataTest : public ::testing::Test {
 protected:
  // Swapping the backend is what empties the stores, since data is the same instance in every
  // test; the old backend is kept for TearDown.
  void SetUp() override {
    folder_ = testsupport::makeTempFolder("defaults");
    previous_ = platform::setDefaultsBackend(std::make_shared<platform::SettingsDefaultsBackend>(folder_));
  }
  void TearDown() override { platform::setDefaultsBackend(previous_); }

  PersistentAppData& data = PersistentAppData::sharedInstance();
  std::string folder_;
  std::shared_ptr<platform::DefaultsBackend> previous_;
};

TEST_F(PersistentAppDataTest, StorageRawValues) {
  // Only 0, 1 and 2 map to a storage; 3 and -1 both give nullopt.
  EXPECT_EQ(PersistentAppData::storageFromRawValue(0), Storage::defaults);
  EXPECT_EQ(PersistentAppData::storageFromRawValue(1), Storage::shared);
  EXPECT_EQ(PersistentAppData::storageFromRawValue(2), Storage::combined);
  EXPECT_EQ(PersistentAppData::storageFromRawValue(3), std::nullopt);
  EXPECT_EQ(PersistentAppData::storageFromRawValue(-1), std::nullopt);
}

TEST_F(PersistentAppDataTest, MissingKeysGiveThePlatformDefaultsInEveryStore) {
  for (Storage storage : {Storage::defaults, Storage::shared, Storage::combined}) {
    // A missing key gives nullopt from the optional getters, 0 from the numeric ones and false
    // from getBool, the same in all three stores.
    EXPECT_EQ(data.getString("never", storage), std::nullopt);
    EXPECT_EQ(data.getUrl("never", storage), std::nullopt);
    EXPECT_EQ(data.getObject("never", storage), std::nullopt);
    EXPECT_EQ(data.getInteger("never", storage), 0);
    EXPECT_EQ(data.getFloat("never", storage), 0.0f);
    EXPECT_FALSE(data.getBool("never", storage));
  }
}

TEST_F(PersistentAppDataTest, TypedValuesRoundTripThroughTheSettingsFiles) {
  // Writes without a storage argument go to the standard store.
  data.setString("s", "text");
  data.setInteger("i", -42);
  data.setFloat("f", 0.1f);
  data.setBool("b", true);
  data.setURL("u", *platform::Url::fromString("https://example.org/x"));
  data.setObject("o", DefaultsValue(DefaultsValue::Array{1, "two"}));
  EXPECT_EQ(data.getString("s"), "text");
  EXPECT_EQ(data.getInteger("i"), -42);
  EXPECT_EQ(data.getFloat("f"), 0.1f);
  EXPECT_TRUE(data.getBool("b"));
  EXPECT_EQ(data.getUrl("u")->absoluteString(), "https://example.org/x");
  EXPECT_EQ(data.getObject("o"), DefaultsValue(DefaultsValue::Array{1, "two"}));
  // The standard store is persisted as midi-ideas.ini inside the test folder.
  EXPECT_TRUE(platform::fileExists(folder_ + "/midi-ideas.ini"));

  // Setting nullopt removes the value, so both reads give nullopt again.
  data.setURL("u", std::nullopt);
  data.setObject("o", std::nullopt);
  EXPECT_EQ(data.getUrl("u"), std::nullopt);
  EXPECT_EQ(data.getObject("o"), std::nullopt);
}

TEST_F(PersistentAppDataTest, DefaultsAndCombinedAreOneStoreThatAlsoSeesTheSuite) {
  data.setString("k", "through defaults");
  EXPECT_EQ(data.getString("k", Storage::combined), "through defaults");
  data.setInteger("n", 5, Storage::combined);
  EXPECT_EQ(data.getInteger("n"), 5);
  // Writing through combined reaches the standard store only; the suite still reads 0.
  EXPECT_EQ(data.getInteger("n", Storage::shared), 0);  // the suite was not written

  data.setString("suiteOnly", "from the group", Storage::shared);
  // A value written only to the suite is visible through the standard and combined reads, and the
  // suite has its own file named after sharedContainer().
  EXPECT_EQ(data.getString("suiteOnly"), "from the group");
  EXPECT_EQ(data.getString("suiteOnly", Storage::combined), "from the group");
  EXPECT_TRUE(platform::fileExists(folder_ + "/" + sharedContainer() + ".ini"));
}

TEST_F(PersistentAppDataTest, FrameToDictionary) {
  struct Case {
    platform::Rect frame;
    float left, top, width, height;
  } cases[] = {
      {platform::Rect(10.5, 20.25, 300, 200), 10.5f, 20.25f, 300, 200},
      {platform::Rect(100, 50, -40, 30), 60, 50, 40, 30},  // standardised
      {platform::Rect(0.1, 0, 1, 1), 0.1f, 0, 1, 1},       // narrowed to 32 bits
  };
  for (const auto& c : cases) {
    const auto d = PersistentAppData::frameToDictionary(c.frame);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d.at("left"), DefaultsValue(c.left));
    EXPECT_EQ(d.at("top"), DefaultsValue(c.top));
    EXPECT_EQ(d.at("width"), DefaultsValue(c.width));
    EXPECT_EQ(d.at("height"), DefaultsValue(c.height));
  }
}

TEST_F(PersistentAppDataTest, DictionaryToFrame) {
  EXPECT_EQ(PersistentAppData::dictionaryToFrame("never"), std::nullopt);

  data.setObject("window", PersistentAppData::frameToDictionary(platform::Rect(10.5, 20.25, 300, 200)));
  EXPECT_EQ(PersistentAppData::dictionaryToFrame("window"), platform::Rect(10.5, 20.25, 300, 200));

  data.setObject("partial", DefaultsValue(DefaultsValue::Dictionary{{"left", 5.0f}}));
  // Missing fields fall back to top 0, width 100 and height 100; extra keys such as depth are
  // ignored.
  EXPECT_EQ(PersistentAppData::dictionaryToFrame("partial"), platform::Rect(5, 0, 100, 100));

  data.setObject("extra", DefaultsValue(DefaultsValue::Dictionary{{"left", 5.0f}, {"depth", 9.0f}}));
  EXPECT_EQ(PersistentAppData::dictionaryToFrame("extra"), platform::Rect(5, 0, 100, 100));

  data.setString("text", "not a frame");
  data.setInteger("number", 7);
  data.setObject("mixed", DefaultsValue(DefaultsValue::Dictionary{{"left", 5.0f}, {"name", "x"}}));
  // A string, an integer, or a dictionary holding a non-number value all give nullopt.
  for (const char* key : {"text", "number", "mixed"}) {
    EXPECT_EQ(PersistentAppData::dictionaryToFrame(key), std::nullopt) << key;
  }

  // Always read from the standard store, whatever store the frame was written to.
  data.setObject("inSuite", PersistentAppData::frameToDictionary(platform::Rect(1, 2, 3, 4)), Storage::shared);
  EXPECT_EQ(PersistentAppData::dictionaryToFrame("inSuite"), platform::Rect(1, 2, 3, 4));
}

TEST_F(PersistentAppDataTest, DumpoutListsTheThreeStores) {
  {
    platform::ScopedConsoleCapture console;
    data.dumpout();
    // With empty stores each header line has nothing after it.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"PersistentAppData::dumpout() : UserDefaults.standard : ",
                                                         "PersistentAppData::dumpout() : UserDefaults.shared : ",
                                                         "PersistentAppData::dumpout() : UserDefaults.combined : "}));
  }
  data.setInteger("volume", 3, Storage::shared);
  data.setFloat("gain", 0.5f);
  platform::ScopedConsoleCapture console;
  data.dumpout();
  // Each key prints as "key = value " plus an empty line; standard and combined also show the
  // suite's volume, and gain is listed before volume although it was written after it.
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"PersistentAppData::dumpout() : UserDefaults.standard : ",
                                                       "gain = 0.5 ", "", "volume = 3 ", "",
                                                       "PersistentAppData::dumpout() : UserDefaults.shared : ",
                                                       "volume = 3 ", "",
                                                       "PersistentAppData::dumpout() : UserDefaults.combined : ",
                                                       "gain = 0.5 ", "", "volume = 3 ", ""}));
}

}  // namespace
