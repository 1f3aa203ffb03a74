/*
 * Exercises the event nodes that carry a byte payload: UserEvent and SystemExclusiveEvent, whose
 * data vector and length field are set together by setData but can drift apart when written
 * directly, and the MetaEvent kinds, each of which presets its type byte and expected length and
 * decodes its bytes through typed getters and text renderings. Console output is checked through
 * loggedBy, which empties the main queue around the action so that only the action's own lines are
 * captured. A getter that finds fewer bytes than its kind needs logs exactly one error line and
 * returns a default.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/events/EventNodes.hpp"
#include "support/TestSupport.hpp"

using platform::ScopedConsoleCapture;
using Bytes = std::vector<uint8_t>;

namespace {

// The lines `action` logs once the main queue has run.
std::vector<std::string> loggedBy(const std::function<void()>& action) {
  // Drained first so that lines queued by earlier work do not land in this capture.
  testsupport::drainMainQueue();
  ScopedConsoleCapture capture;
  action();
  // Drained again while the capture still exists, so lines the action posted to the main queue are
  // caught too.
  testsupport::drainMainQueue();
  return capture.lines();
}

}  // namespace

TEST(UserEvent, SetDataAppendsAndCountsTheBytes) {
  UserEvent event;
  EXPECT_EQ(event.toHex(), "");
  EXPECT_EQ(event.toText(), "");
  // setData appends to what is already there and recounts length: three bytes give 3, one more
  // gives 4. The first argument, 99 and then 0, changes neither.
  event.setData(99, {1, 2, 3});
  EXPECT_EQ(event.data, (Bytes{1, 2, 3}));
  EXPECT_EQ(event.length, 3u);
  event.setData(0, {4});
  EXPECT_EQ(event.data, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(event.length, 4u);

  UserEvent empty;
  // An empty list leaves data empty and length at 0.
  empty.setData(5, {});
  EXPECT_TRUE(empty.data.empty());
  EXPECT_EQ(empty.length, 0u);

  // length and data are independent; getLength counts data.
  event.length = 10;
  // getLength counts the bytes in data (4) and ignores the length field set to 10.
  EXPECT_EQ(event.getLength(), 4u);
  // getData hands back a copy, so growing it leaves the event at four bytes.
  auto copy = event.getData();
  copy.push_back(9);
  EXPECT_EQ(event.data.size(), 4u);
}

TEST(UserEvent, PayloadTextsAndDumps) {
  UserEvent event;
  event.data = {0x00, 0xFF, 0x10};
  // Each byte becomes a two-character uppercase hex field, padded on the left with a space and
  // followed by one space: 0x00 gives " 0 ", 0xFF gives "FF " and 0x10 gives "10 ".
  EXPECT_EQ(event.toHex(), " 0 FF 10 ");
  event.data = {0x48, 0x69};
  event.length = 2;
  // toText turns each byte into one character, so 0x48 and 0x69 read as "Hi".
  EXPECT_EQ(event.toText(), "Hi");

  auto lines = loggedBy([&] { event.dumpout(); });
  // Only the last four of the eleven dump lines belong to the payload, and only those are examined
  // here.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[7], "\t\tlength: 2.");
  // The data line lists the bytes in decimal: 0x48 is 72 and 0x69 is 105.
  EXPECT_EQ(lines[8], "\t\tdata: [72, 105].");
  EXPECT_EQ(lines[9], "\t\thexadecimal: 48 69 .");
  EXPECT_EQ(lines[10], "\t\tverbose: Hi.");

  SystemExclusiveEvent sysex;
  // A new sysex event already has its framing bytes and its type set, before it holds any payload.
  EXPECT_EQ(sysex.start, 0xF0);
  EXPECT_EQ(sysex.stop, 0xF7);
  EXPECT_EQ(sysex.type, 0xF0);
  sysex.setData(0, {0x7E, 0x7F});
  // The sysex dump has just four lines, type first (240 is 0xF0), and no verbose text line. 0x7E
  // and 0x7F appear as 126 and 127.
  EXPECT_EQ(loggedBy([&] { sysex.dumpout(); }),
            (std::vector<std::string>{"\t\ttype: 240.", "\t\tlength: 2.", "\t\tdata: [126, 127].",
                                      "\t\thexadecimal: 7E 7F ."}));
}

// Every kind presets length to the number of payload bytes it expects (2 for a sequence number, 3
// for a tempo, 5 for an SMTP offset) while data stays empty, so length and data disagree until a
// setter runs. MetaEvent itself and the sequencer-specific kind share the type 0x7F.
TEST(MetaEvent, EveryKindStartsWithItsTypeAndPresetLength) {
  struct Case {
    std::shared_ptr<MetaEvent> event;
    uint8_t type;
    uint32_t length;
  } cases[] = {
      {std::make_shared<MetaEvent>(), 0x7F, 0},
      {std::make_shared<MetaSequenceNumberEvent>(), 0x00, 2},
      {std::make_shared<MetaTextEvent>(), 0x01, 0},
      {std::make_shared<MetaCopyrightEvent>(), 0x02, 0},
      {std::make_shared<MetaTrackNameEvent>(), 0x03, 0},
      {std::make_shared<MetaInstrumentNameEvent>(), 0x04, 0},
      {std::make_shared<MetaLyricsEvent>(), 0x05, 0},
      {std::make_shared<MetaMarkerEvent>(), 0x06, 0},
      {std::make_shared<MetaCuePointEvent>(), 0x07, 0},
      {std::make_shared<MetaProgramNameEvent>(), 0x08, 0},
      {std::make_shared<MetaDeviceNameEvent>(), 0x09, 0},
      {std::make_shared<MetaChannelPrefixEvent>(), 0x20, 1},
      {std::make_shared<MetaMidiPortEvent>(), 0x21, 1},
      {std::make_shared<MetaEndOfTrackEvent>(), 0x2F, 0},
      {std::make_shared<MetaSetTempoEvent>(), 0x51, 3},
      {std::make_shared<MetaSMTPOffsetEvent>(), 0x54, 5},
      {std::make_shared<MetaTimeSignatureEvent>(), 0x58, 4},
      {std::make_shared<MetaKeySignatureEvent>(), 0x59, 2},
      {std::make_shared<MetaSequencerSpecificEvent>(), 0x7F, 0},
      {std::make_shared<MetaUnknownEvent>(), 0xFF, 0},
  };
  for (const auto& c : cases) {
    // The type is traced as an int so that a uint8_t is not printed as a character.
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(c.event->type, c.type);
    EXPECT_EQ(c.event->length, c.length);
    EXPECT_TRUE(c.event->data.empty());
    EXPECT_EQ(c.event->statusMask, 0);
    c.event->channel = 7;
    // With statusMask 0, the status byte is the channel alone, 7.
    EXPECT_EQ(c.event->getStausByte(), 7);
  }
  // The text kinds are siblings: a track name is not a plain text event.
  std::shared_ptr<EventNode> name = std::make_shared<MetaTrackNameEvent>(8.0, "Bass");
  EXPECT_EQ(std::dynamic_pointer_cast<MetaTextEvent>(name), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<MetaEvent>(name), nullptr);
}

// Each getter runs on a default-constructed event whose data is empty, and it must log exactly the
// one line built from prefix, the kind's word and suffix. The port getter logs the same word as
// the channel prefix, and the time signature getter falls back to a numerator of 4.
TEST(MetaEvent, ShortPayloadsLogAndGiveDefaults) {
  const std::string prefix = "Fehler: Das ";
  const std::string suffix = " Event ist nicht initialisiert.";
  struct Case {
    const char* word;
    std::function<void()> read;
  } cases[] = {
      {"Sequenznummer", [] { EXPECT_EQ(MetaSequenceNumberEvent().getSequenceNumber(), 0); }},
      {"Prefix", [] { EXPECT_EQ(MetaChannelPrefixEvent().getPrefix(), 0); }},
      {"Prefix", [] { EXPECT_EQ(MetaMidiPortEvent().getPort(), 0); }},
      {"Tempo",
       [] {
         Tempo t = MetaSetTempoEvent().getTempo();
         // Every Tempo field, value included, must come back zero.
         EXPECT_EQ(t.b1 + t.b2 + t.b3 + t.value, 0u);
       }},
      {"Tempo", [] { EXPECT_EQ(MetaSetTempoEvent().getTempoV(), ""); }},
      {"SMTP", [] { EXPECT_EQ(MetaSMTPOffsetEvent().getOffset().hours, 0); }},
      {"SMTP", [] { EXPECT_EQ(MetaSMTPOffsetEvent().getOffsetV(), ""); }},
      {"Signatur", [] { EXPECT_EQ(MetaTimeSignatureEvent().getSignature().numerator, 4); }},
      {"Signatur", [] { EXPECT_EQ(MetaTimeSignatureEvent().getSignatureV(), ""); }},
      {"Signatur",
       [] {
         MetaKeySignatureEvent key;
         // One byte held against a stated length of 2 still fails, so the check counts the bytes
         // in data rather than the length field.
         key.data = {0xFD};  // its length still says 2
         EXPECT_EQ(key.getSignatureV(), "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // The value checks run inside the capture, so a getter that logged twice or not at all fails
    // here.
    EXPECT_EQ(loggedBy(c.read), std::vector<std::string>{prefix + c.word + suffix});
  }
}

TEST(MetaEvent, SequenceNumberIsWrittenHighByteFirst) {
  // The number is stored high byte first: 0x1234 becomes 0x12, 0x34 and reads back as 4660.
  MetaSequenceNumberEvent event(0.0, 0x1234);
  EXPECT_EQ(event.data, (Bytes{0x12, 0x34}));
  EXPECT_EQ(event.length, 2u);
  EXPECT_EQ(event.getSequenceNumber(), 4660);
  event.setSequenceNumber(7);
  EXPECT_EQ(event.data, (Bytes{0x00, 0x07}));
  // Only the first two bytes are read: 0x00 and 0x05 give 5, and the third byte is ignored.
  event.data = {0x00, 0x05, 0x99};
  EXPECT_EQ(event.getSequenceNumber(), 5);
}

TEST(MetaEvent, TextsPrefixAndPort) {
  MetaTrackNameEvent name(8.0, "Bass 1");
  EXPECT_EQ(name.position, 8.0);
  // length counts the text's bytes, so "Bass 1" gives 6.
  EXPECT_EQ(name.length, 6u);
  EXPECT_EQ(name.getText(), "Bass 1");
  // An empty text clears data and reads back as empty.
  name.setText("");
  EXPECT_TRUE(name.data.empty());
  EXPECT_EQ(name.getText(), "");

  // Text outside ASCII is stored as UTF-8 and read back byte by byte.
  MetaLyricsEvent lyric(0.0, "\xC3\xA9");  // é
  EXPECT_EQ(lyric.length, 2u);
  EXPECT_NE(lyric.getText(), "\xC3\xA9");

  MetaChannelPrefixEvent prefix(0.0, 9);
  // The channel prefix and the port each keep a single byte; 200 fits and reads back unchanged.
  EXPECT_EQ(prefix.data, Bytes{9});
  prefix.setPrefix(3);
  EXPECT_EQ(prefix.data, Bytes{3});
  MetaMidiPortEvent port(0.0, 200);
  EXPECT_EQ(port.getPort(), 200);

  // The end-of-track constructor takes only a position and carries no payload.
  MetaEndOfTrackEvent end(16.0);
  EXPECT_EQ(end.position, 16.0);
  EXPECT_EQ(end.length, 0u);
}

TEST(MetaEvent, TimingAndSignatureTexts) {
  // The constructor's bytes are stored in argument order: numerator 6, exponent 3, then 36 and 8.
  MetaTimeSignatureEvent time(0.0, 6, 3, 36, 8);
  EXPECT_EQ(time.data, (Bytes{6, 3, 36, 8}));
  // The text shows the numerator over 2 raised to the exponent (3 gives 8), followed by the third
  // and fourth bytes.
  EXPECT_EQ(time.getSignatureV(), "6/8, 36, 8");
  TimeSignature sig = time.getSignature();
  EXPECT_EQ(sig.denumerator, 8);
  EXPECT_EQ(sig._8th, 36);

  struct Exponent {
    uint8_t exponent;
    uint8_t denominator;
  } exponents[] = {{0, 1}, {2, 4}, {7, 128}, {8, 0}, {9, 0}, {255, 0}};
  for (const auto& e : exponents) {
    SCOPED_TRACE(static_cast<int>(e.exponent));
    time.setSignature(4, e.exponent, 24, 8);
    EXPECT_EQ(time.getSignature().denumerator, e.denominator);
  }
  // The loop left exponent 255 in place, so the text shows 4/0.
  EXPECT_EQ(time.getSignatureV(), "4/0, 24, 8");

  MetaKeySignatureEvent key(0.0, 0xFD, 1);
  EXPECT_EQ(key.data, (Bytes{0xFD, 0x01}));
  // The sf byte reads back unsigned, so 0xFD is 253, and the text puts the second byte first.
  EXPECT_EQ(key.getSignature().sf, 253);
  EXPECT_EQ(key.getSignatureV(), "1, 253");

  MetaSMTPOffsetEvent offset(0.0, 1, 2, 3, 4, 5);
  // The five SMTP bytes are joined by colons in order, and fract is the fifth.
  EXPECT_EQ(offset.getOffsetV(), "1:2:3:4:5");
  EXPECT_EQ(offset.getOffset().fract, 5);

  MetaSetTempoEvent tempo(0.0, 0x07, 0xA1, 0x20);
  // Tempo bytes print in decimal: 0x07, 0xA1 and 0x20 are 7, 161 and 32.
  EXPECT_EQ(tempo.getTempoV(), "7, 161, 32");
  tempo.data.push_back(0x55);  // a longer payload uses its first three bytes
  EXPECT_EQ(tempo.getTempo().b3, 32);
  tempo.setTempo(1, 2, 3);
  // setTempo replaces data with exactly three bytes, which drops the extra 0x55.
  EXPECT_EQ(tempo.data, (Bytes{1, 2, 3}));

  MetaUnknownEvent unknown(2.0, 9, {1, 2, 3});
  EXPECT_EQ(unknown.position, 2.0);
  // The second argument, 9, does not reach type, which stays 0xFF; length follows the three bytes
  // given.
  EXPECT_EQ(unknown.type, 0xFF);
  EXPECT_EQ(unknown.data, (Bytes{1, 2, 3}));
  EXPECT_EQ(unknown.length, 3u);
}

TEST(MetaEvent, DumpPrintsThePayloadLinesTwice) {
  MetaSequenceNumberEvent event(0.0, 7);
  auto lines = loggedBy([&] { event.dumpout(); });
  // A sequence number dump has sixteen lines: the four payload lines appear twice, followed by the
  // decoded number.
  ASSERT_EQ(lines.size(), 16u);
  const std::vector<std::string> payload{"\t\tlength: 2.", "\t\tdata: [0, 7].",
                                         "\t\thexadecimal:  0  7 .", "\t\tverbose: \a."};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 11), payload);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 11, lines.begin() + 15), payload);
  EXPECT_EQ(lines[15], "\t\tnumber: 7.");
}
