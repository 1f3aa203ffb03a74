/*
 * Checks that safeprint and debugprint queue their text on the main queue and print only when it
 * is drained, in call order, while printNow writes at once. A burst of queued lines from another
 * thread must arrive whole and in order. The last test pins the numeric values of the MIDI
 * constants, including those that share a value.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Common/Logging.hpp"
#include "Common/MIDIConstants.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"

using platform::MainQueue;
using platform::ScopedConsoleCapture;

TEST(Logging, LinesWaitForTheMainQueueAndKeepCallOrder) {
  ScopedConsoleCapture capture;
  safeprint("one");
  debugprint("");
  // An empty string gives an empty line, and text with a newline stays a single captured entry.
  safeprint("two\nlines");
  platform::printNow("direct");
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"direct"});
  MainQueue::drain();
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"direct", "one", "", "two\nlines"}));
}

TEST(Logging, ABurstFromABackgroundThreadArrivesWholeAndInOrder) {
  ScopedConsoleCapture capture;
  std::thread worker([] {
    // Alternates between the two functions by parity; the order only holds if both feed the same
    // queue.
    for (int i = 0; i < 200; ++i) (i % 2 ? debugprint : safeprint)(std::to_string(i));
  });
  worker.join();
  MainQueue::drain();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(lines[i], std::to_string(i));
}

TEST(MIDIConstants, ValuesOfTheTable) {
  struct Case {
    uint8_t constant;
    uint8_t value;
  } cases[] = {
      {STATUS_NOTEOFF, 0x80},          {STATUS_PITCHBEND, 0xE0},       {STATUS_SYSEX, 0xF0},
      {STATUS_EOX, 0xF7},              {STATUS_RESERVED4, 0xFD},       {STATUS_META, 0xFD},
      {STATUS_RESET, 0xFF},            {CONTROLLER_BANKSELECT_MSB, 0}, {CONTROLLER_VOLUME, 7},
      {CONTROLLER_BANKSELECT_LSB, 32}, {CONTROLLER_SUSTAIN, 64},       {CONTROLLER_SUSTAIN2, 76},
      {CONTROLLER_SOUNDS_OFF, 120},    {CONTROLLER_NOTES_OFF, 123},    {CONTROLLER_003, 3},
      {CONTROLLER_031, 31},            {CONTROLLER_112, 112},          {META_SEQUENCENUMBER, 0},
      {META_CHANNELPREFIX, 0x20},      {META_EOT, 0x2F},               {META_SETTEMPO, 0x51},
      {META_SMTPOFFSET, 0x54},         {META_SPECIFIC, 0x7F},          {META_SYSEX, STATUS_SYSEX},
      {META_UNKNOWN, 0xFF},            {META_AUPRESET, 0xFF},
  };
  // STATUS_RESERVED4 and STATUS_META share 0xFD, META_UNKNOWN and META_AUPRESET share 0xFF, and
  // META_SYSEX equals STATUS_SYSEX.
  for (const auto& c : cases) EXPECT_EQ(c.constant, c.value);
}
