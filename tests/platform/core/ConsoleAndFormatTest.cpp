/*
 * Tests text formatting, console output and checked numeric conversions. Doubles and floats print
 * in a short form that reads back, with ".0" on whole numbers and exponent form beyond set
 * magnitudes. Bytes, optionals, bools, printf-style hex and characters each have a fixed text
 * form. Direct prints bypass the main queue, diagnostics reach only an installed sink, and
 * conversions that do not fit give an empty result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/Numeric.hpp"

using namespace platform;

TEST(Format, DoublesReadBackAndShowWholeNumbersWithPointZero) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {120.0, "120.0"}, {0.25, "0.25"},     {90.00009000009, "90.00009000009"},
      {-3.0, "-3.0"},   {0.0, "0.0"},       {1e-05, "1e-05"},
      {0.0001, "0.0001"}, {1e16, "10000000000000000.0"}, {1e17, "1e+17"},
      {0.1, "0.1"},     {3.9999, "3.9999"}, {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDouble(c.value), c.text) << c.value;
  EXPECT_EQ(formatDouble(std::nan("")), "nan");
  // Floats print from their own precision, so 0.1f shows as 0.1 and not its longer double
  // expansion.
  EXPECT_EQ(formatFloat(0.1f), "0.1");
  EXPECT_EQ(formatFloat(3.9999f), "3.9999");
  EXPECT_EQ(formatFloat(1.0f), "1.0");
}

TEST(Format, BytesOptionalsBoolsAndPrintfForms) {
  const uint8_t bytes[] = {253, 127, 2};
  EXPECT_EQ(formatBytes(bytes), "[253, 127, 2]");
  EXPECT_EQ(formatBytes({}), "[]");
  EXPECT_EQ(formatOptional(std::string("C Major")), "Optional(\"C Major\")");
  // Quotes inside the text are escaped with a backslash.
  EXPECT_EQ(formatOptional(std::string("a\"b")), "Optional(\"a\\\"b\")");
  EXPECT_EQ(formatOptional(std::nullopt), "nil");
  EXPECT_EQ(formatBool(true), "true");
  EXPECT_EQ(formatBool(false), "false");
  // The 2X forms pad to two places with a space, 02X with a zero; a wider value such as 0x1AB
  // keeps all its digits.
  EXPECT_EQ(formatHex0x2X(5), "0x 5");
  EXPECT_EQ(formatHex0x2X(0xFD), "0xFD");
  EXPECT_EQ(formatHex2X(5), " 5");
  EXPECT_EQ(formatHex02X(5), "05");
  EXPECT_EQ(formatHex02X(0x1ab), "1AB");
  EXPECT_EQ(formatChar('A'), "A");
  // A zero character gives an empty string rather than a NUL byte.
  EXPECT_EQ(formatChar(0), "");
  EXPECT_EQ(formatChar(0x80), "\xC3\x84");  // Mac OS Roman 0x80 is A with diaeresis
}

TEST(Console, DirectPrintOvertakesAnEarlierQueuedPrint) {
  ScopedConsoleCapture capture;
  MainQueue::async([] { printNow("queued"); });
  // printNow writes at once while the queued print waits for the drain, so "direct" comes out
  // first.
  printNow("direct");
  MainQueue::drain();
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"direct", "queued"}));
}

TEST(Console, DiagnosticsAreDiscardedUnlessASinkIsSet) {
  ScopedConsoleCapture capture;
  printDiagnostic("Diagnose: hidden");
  EXPECT_TRUE(capture.lines().empty());
  std::vector<std::string> seen;
  // setDiagnosticSink returns the sink it replaces, which the test puts back afterwards.
  auto previous = setDiagnosticSink([&](std::string_view l) { seen.emplace_back(l); });
  printDiagnostic("Diagnose: seen");
  setDiagnosticSink(previous);
  EXPECT_EQ(seen, std::vector<std::string>{"Diagnose: seen"});
}

TEST(Numeric, CheckedConversionsRefuseWhatDoesNotFit) {
  // Conversion truncates toward zero; NaN and values outside the target range give an empty
  // result.
  EXPECT_EQ(checkedInteger<int32_t>(3.9), 3);
  EXPECT_EQ(checkedInteger<int32_t>(-3.9), -3);
  EXPECT_FALSE(checkedInteger<int32_t>(std::nan("")));
  EXPECT_FALSE(checkedInteger<int32_t>(3e9));
  EXPECT_FALSE(checkedInteger<uint8_t>(-1.0));
  // -9.2e18 is inside the int64 range, whose limits are about plus or minus 9.22e18, while 9.3e18
  // is beyond it.
  EXPECT_EQ(checkedInteger<int64_t>(-9.2e18), static_cast<int64_t>(-9.2e18));
  EXPECT_FALSE(checkedInteger<int64_t>(9.3e18));
  // The saturating form clamps to the type's limits and maps NaN to 0.
  EXPECT_EQ(saturatingInteger<int16_t>(1e9), 32767);
  EXPECT_EQ(saturatingInteger<int16_t>(-1e9), -32768);
  EXPECT_EQ(saturatingInteger<int16_t>(std::nan("")), 0);
  // Halves round away from zero in both directions.
  EXPECT_EQ(checkedRound<int32_t>(2.5), 3);
  EXPECT_EQ(checkedRound<int32_t>(-2.5), -3);
}
