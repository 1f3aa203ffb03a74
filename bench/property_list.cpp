// Reading preset files: PropertyListSerialization::propertyListWithData() over hostile and
// large inputs up to the reader's 16 MB cap, each made in memory. A preset is outside input, so
// every input must be read or refused in bounded time.
//
// `read` is 1 when the reader took the input and 0 when it refused it.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio/PropertyListSerialization.hpp"

namespace {

using platform::PropertyListSerialization;
using Bytes = std::vector<uint8_t>;

constexpr std::size_t kMB = std::size_t{1} << 20;
constexpr std::size_t kCap = PropertyListSerialization::kMaximumSize;

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n";
const std::string kTail = "</dict>\n</plist>\n";

/// An XML preset of at most `size` bytes whose body repeats `unit` as often as it fits.
Bytes xmlPreset(std::size_t size, const std::string& open, const std::string& unit, const std::string& close) {
  std::string text = kHead + open;
  const std::size_t fixed = text.size() + close.size() + kTail.size();
  const std::size_t count = size > fixed ? (size - fixed) / unit.size() : 0;
  text.reserve(size);
  for (std::size_t i = 0; i < count; ++i) text += unit;
  text += close + kTail;
  return Bytes(text.begin(), text.end());
}

/// One text value made only of character references, as large as `size` allows.
Bytes entityText(std::size_t size) { return xmlPreset(size, "<key>name</key><string>", "&amp;", "</string>\n"); }

/// Texts of `part` bytes each, every one made only of character references.
Bytes entityTexts(std::size_t size, std::size_t part) {
  std::string unit = "<string>";
  for (std::size_t i = 0; i < part / 5; ++i) unit += "&amp;";
  unit += "</string>\n";
  return xmlPreset(size, "<key>list</key><array>\n", unit, "</array>\n");
}

/// What decoding a text of `count` references "&amp;" moves: each moves the rest of its text.
uint64_t denseTextWork(uint64_t count) { return 5 * count * (count + 1) / 2; }

/// `texts` texts of as many references each as the reader's limit on decoding work allows in
/// all: the costliest XML that it still reads.
Bytes entityTextsAtLimit(std::size_t texts) {
  uint64_t count = 1;
  while (texts * denseTextWork(count + 1) <= PropertyListSerialization::kMaximumReferenceWork) ++count;
  std::string unit = "<string>";
  for (uint64_t i = 0; i < count; ++i) unit += "&amp;";
  unit += "</string>\n";
  std::string text = kHead + "<key>list</key><array>\n";
  for (std::size_t i = 0; i < texts; ++i) text += unit;
  text += "</array>\n" + kTail;
  return Bytes(text.begin(), text.end());
}

/// The same text in UTF-16 (little-endian, with its byte-order mark), as some tools save it.
Bytes utf16(const Bytes& utf8) {
  Bytes out = {0xFF, 0xFE};
  for (uint8_t c : utf8) {  // the texts above are ASCII
    out.push_back(c);
    out.push_back(0);
  }
  return out;
}

/// An OpenStep text of at most `size` bytes: one array of short unquoted strings.
Bytes openStepStrings(std::size_t size) {
  std::string text = "{ list = (";
  while (text.size() + 8 < size) text += "ab, cd, ";
  text += "); }";
  return Bytes(text.begin(), text.end());
}

void readOnce(benchmark::State& state, const Bytes& input) {
  bool read = false;
  for (auto _ : state) {
    auto value = PropertyListSerialization::propertyListWithData(input);
    read = value.has_value();
    benchmark::DoNotOptimize(value);
  }
  state.counters["read"] = read ? 1 : 0;
  state.counters["MB"] = double(input.size()) / double(kMB);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void registerRead(const std::string& name, std::function<Bytes()> make) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [make](benchmark::State& state) {
                                 const Bytes input = make();
                                 readOnce(state, input);
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

void registerAll() {
  for (std::size_t size : {kMB / 2, 2 * kMB, 4 * kMB, kCap}) {
    registerRead("BM_XmlOneEntityText/" + std::to_string(size / 1024) + "KB", [size] { return entityText(size); });
  }
  for (std::size_t part : {std::size_t{64} << 10, std::size_t{256} << 10}) {
    registerRead("BM_XmlEntityTexts/cap/" + std::to_string(part / 1024) + "KB_each",
                 [part] { return entityTexts(kCap, part); });
  }
  for (std::size_t texts : {1, 320}) {
    registerRead("BM_XmlEntityTextsAtLimit/" + std::to_string(texts), [texts] { return entityTextsAtLimit(texts); });
  }
  registerRead("BM_XmlShortTexts/cap", [] { return xmlPreset(kCap, "<key>list</key><array>\n", "<string>a</string>", "</array>\n"); });
  registerRead("BM_XmlTruthValues/cap", [] { return xmlPreset(kCap, "<key>list</key><array>\n", "<true/>", "</array>\n"); });
  registerRead("BM_XmlIntegers/cap",
               [] { return xmlPreset(kCap, "<key>list</key><array>\n", "<integer>12345</integer>", "</array>\n"); });
  registerRead("BM_XmlData/cap", [] { return xmlPreset(kCap, "<key>bank</key><data>", "AAECAwQFBgcICQoL", "</data>\n"); });
  registerRead("BM_XmlUtf16ShortTexts/cap", [] {
    return utf16(xmlPreset(kCap / 2, "<key>list</key><array>\n", "<string>a</string>", "</array>\n"));
  });
  registerRead("BM_OpenStepStrings/cap", [] { return openStepStrings(kCap); });
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
