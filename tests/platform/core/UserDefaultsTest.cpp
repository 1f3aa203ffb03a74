/*
 * Exercises the user defaults store, its value type and the localization lookup. The fixture's
 * SetUp installs a null defaults backend and keeps the one it replaced, and TearDown removes the
 * "group.test" suite before putting that backend back. The tests cover what missing keys give and
 * how the typed getters convert stored values. They also check that suites on the search list are
 * read but never written, that some suite names are refused, how DefaultsValue prints and
 * compares, and that localized strings are unchanged until a table is installed.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "platform/core/Localization.hpp"
#include "platform/core/UserDefaults.hpp"

namespace {

using platform::DefaultsValue;
using platform::UserDefaults;

class UserDefaultsTest : public ::testing::Test {
 protected:
  // setDefaultsBackend returns the backend it replaces; holding it in previous_ is what lets
  // TearDown restore it.
  void SetUp() override { previous_ = platform::setDefaultsBackend(nullptr); }
  void TearDown() override {
    // The suite that SuitesAddedToTheSearchListAreReadButNotWritten writes is dropped here, before
    // the backend changes back.
    UserDefaults::standard()->removeSuiteNamed("group.test");
    platform::setDefaultsBackend(previous_);
  }
  std::shared_ptr<platform::DefaultsBackend> previous_;
};

TEST_F(UserDefaultsTest, MissingKeysGiveThePlatformDefaults) {
  auto store = UserDefaults::standard();
  EXPECT_EQ(store->string("none"), std::nullopt);
  // A missing key reads as 0, 0.0f or false from the numeric and boolean getters, and as nullopt
  // from the ones that can say "nothing".
  EXPECT_EQ(store->integer("none"), 0);
  EXPECT_EQ(store->floatValue("none"), 0.0f);
  EXPECT_FALSE(store->boolValue("none"));
  EXPECT_EQ(store->url("none"), std::nullopt);
  EXPECT_EQ(store->object("none"), std::nullopt);
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeTheStore) {
  auto store = UserDefaults::standard();
  store->setInteger("i", 42);
  store->setFloat("f", 2.5f);
  store->setBool("b", true);
  store->setString("s", "12.75abc");
  store->setString("yes", "YES");
  store->setObject("dict", DefaultsValue(DefaultsValue::Dictionary{{"a", 1}}));

  EXPECT_EQ(store->string("i"), "42");
  // The float 2.5 reads as the integer 2: the fraction is dropped.
  EXPECT_EQ(store->integer("f"), 2);
  EXPECT_EQ(store->integer("b"), 1);
  // The leading number of "12.75abc" is used and the trailing text ignored: 12 as an integer,
  // 12.75 as a double.
  EXPECT_EQ(store->integer("s"), 12);
  EXPECT_DOUBLE_EQ(store->doubleValue("s"), 12.75);
  // "YES" reads as true, and so does the nonzero integer 42; a dictionary reads as false and has
  // no string form.
  EXPECT_TRUE(store->boolValue("yes"));
  EXPECT_TRUE(store->boolValue("i"));
  EXPECT_FALSE(store->boolValue("dict"));
  EXPECT_EQ(store->string("dict"), std::nullopt);

  store->setURL("u", platform::Url::fileURL("/tmp/a b.mid"));
  ASSERT_TRUE(store->url("u"));
  EXPECT_EQ(store->url("u")->path(), "/tmp/a b.mid");
  // Setting nullopt removes the key, so reading "i" afterwards gives nullopt rather than 42.
  store->setObject("i", std::nullopt);  // nothing removes
  EXPECT_EQ(store->object("i"), std::nullopt);
}

TEST_F(UserDefaultsTest, SuitesAddedToTheSearchListAreReadButNotWritten) {
  auto standard = UserDefaults::standard();
  auto suite = UserDefaults::suite("group.test");
  ASSERT_NE(suite, nullptr);
  suite->setString("shared", "from suite");
  suite->setString("both", "suite");
  standard->setString("both", "own");
  // Before the suite joins the search list, the standard store does not see its keys.
  EXPECT_EQ(standard->string("shared"), std::nullopt);

  standard->addSuiteNamed("group.test");
  standard->addSuiteNamed("group.test");
  // Adding the same suite twice leaves a single entry.
  EXPECT_EQ(standard->searchList().size(), 1u);
  EXPECT_EQ(UserDefaults::standard()->string("shared"), "from suite");  // the same object everywhere
  // Both domains hold "both"; the store's own value wins over the suite's.
  EXPECT_EQ(standard->string("both"), "own");                           // own domain first
  // dictionaryRepresentation merges the domains with the same precedence as the getters.
  auto all = standard->dictionaryRepresentation();
  EXPECT_EQ(all.at("both"), DefaultsValue("own"));
  EXPECT_EQ(all.at("shared"), DefaultsValue("from suite"));

  standard->setString("shared", "mine");  // writes go to the own domain
  // The suite's own value is untouched after the write through the standard store.
  EXPECT_EQ(UserDefaults::suite("group.test")->string("shared"), "from suite");
}

TEST_F(UserDefaultsTest, UnsafeSuiteNamesAreRefused) {
  // Refused: the empty name, "midi-ideas", names with "/", "\\" or "..", and a leading dot;
  // "group.midi-ideas" is accepted.
  for (const char* name : {"", "midi-ideas", "../escape", "a/b", ".hidden", "a\\b"}) {
    EXPECT_EQ(UserDefaults::suite(name), nullptr) << name;
  }
  EXPECT_NE(UserDefaults::suite("group.midi-ideas"), nullptr);
}

TEST(DefaultsValue, DescriptionAndEquality) {
  const DefaultsValue frame(DefaultsValue::Dictionary{{"left", 10.5f}, {"width", 300.0f}});
  // Keys print in order, and floats in their shortest form: 300.0f prints as 300.
  EXPECT_EQ(frame.description(), "{left = 10.5; width = 300;}");
  // A bool inside an array prints as 1.
  EXPECT_EQ(DefaultsValue(DefaultsValue::Array{1, "x", true}).description(), "(1, x, 1)");
  // Data prints as lowercase hex between angle brackets, two digits per byte.
  EXPECT_EQ(DefaultsValue(DefaultsValue::Data{0x0a, 0xff}).description(), "<0aff>");
  // A dictionary of floats equals one holding the same values as doubles.
  EXPECT_EQ(frame, DefaultsValue(DefaultsValue::Dictionary{{"left", 10.5}, {"width", 300.0}}));
  // An integer and a double of equal value are different values, while integers of different
  // widths compare equal.
  EXPECT_NE(DefaultsValue(1), DefaultsValue(1.0));
  EXPECT_EQ(DefaultsValue(5LL), DefaultsValue(std::uint8_t{5}));
  // UINT64_MAX does not fit a signed 64-bit integer; integer() clamps it to INT64_MAX.
  EXPECT_EQ(DefaultsValue(UINT64_MAX).integer(), INT64_MAX);
}

// A pointer does not turn into a truth value; a character pointer makes a text.
static_assert(!std::is_constructible_v<DefaultsValue, int*>);
static_assert(!std::is_constructible_v<DefaultsValue, const unsigned char*>);
static_assert(!std::is_constructible_v<DefaultsValue, std::string*>);
static_assert(!std::is_constructible_v<DefaultsValue, void (*)()>);
static_assert(!std::is_constructible_v<DefaultsValue, int DefaultsValue::*>);
// Both const and mutable character pointers are accepted.
static_assert(std::is_constructible_v<DefaultsValue, const char*>);
static_assert(std::is_constructible_v<DefaultsValue, char*>);

TEST(DefaultsValue, CharacterPointersMakeTexts) {
  char buffer[] = "abc";
  char* text = buffer;
  EXPECT_EQ(DefaultsValue(text).kind(), DefaultsValue::Kind::string);
  // The char array decays to char* and so makes the same text as the literal.
  EXPECT_EQ(DefaultsValue(buffer), DefaultsValue("abc"));
}

TEST(Localization, IdentityUntilATableIsInstalled) {
  EXPECT_EQ(platform::localizedString("File Error"), "File Error");
  platform::setLocalizationTable({{"File Error", "Dateifehler"}});
  // A lookup with a second argument still finds the installed entry.
  EXPECT_EQ(platform::localizedString("File Error", "alert title"), "Dateifehler");
  // Keys missing from the table come back unchanged.
  EXPECT_EQ(platform::localizedString("OK"), "OK");
  // Installing an empty table returns to the identity mapping.
  platform::setLocalizationTable({});
  EXPECT_EQ(platform::localizedString("File Error"), "File Error");
}

}  // namespace
