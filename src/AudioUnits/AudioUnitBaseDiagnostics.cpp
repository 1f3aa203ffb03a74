// Plain-text reports on a unit and its busses. Properties that our unit model does not have
// are reported with the value a unit without them gives: nil, false, 0 or an empty list.
#include <cstdio>
#include <string>
#include <variant>

#include "AudioUnits/AudioUnitBase.hpp"
#include "Common/Extensions.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"

using platform::formatBool;
using platform::formatDouble;
using platform::printNow;

namespace {

// The stand-in text for an installed block (a function value).
constexpr const char* kBlockText = "Optional((Function))";

// Formats the pointer's integer value as "0x" plus 16 zero-padded lowercase hex digits, so a null
// pointer gives "0x0000000000000000"; the 19 characters with the terminator fit the 32-byte
// buffer.
std::string addressText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
  return text;
}

// Builds "<ClassName: 0x...>" from a class label and an address, e.g. "<AUParameterTree:
// 0x00000001234abcd0>".
std::string objectText(const char* className, const void* pointer) {
  return std::string("<") + className + ": " + addressText(pointer) + ">";
}

// Only double quotes and backslashes get a backslash in front, so a"b becomes "a\"b"; newlines and
// other control characters are copied unchanged.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string textOrNil(const std::optional<std::string>& text) { return text ? *text : "nil"; }

// Declared ahead because dictionaryText and valueText call each other for nested dictionaries and
// arrays.
std::string valueText(const platform::PropertyListValue& value);

// An empty dictionary prints as "[:]". Otherwise entries come in the dictionary's own iteration
// order, each with a quoted key, e.g. {a: 1} gives ["a": 1].
std::string dictionaryText(const platform::PropertyListDictionary& dictionary) {
  if (dictionary.empty()) return "[:]";
  std::string out = "[";
  bool first = true;
  for (const auto& [key, element] : dictionary) {
    if (!first) out += ", ";
    first = false;
    out += quoted(key) + ": " + valueText(element);
  }
  return out + "]";
}

// std::visit picks the branch for whichever alternative the value holds. The final else treats
// every remaining alternative as a dictionary, so a new alternative in storage() would fail to
// compile there. Raw data shows only its length, e.g. "12 bytes", and arrays recurse element by
// element.
std::string valueText(const platform::PropertyListValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return formatBool(v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return formatDouble(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return quoted(v);
        } else if constexpr (std::is_same_v<T, platform::PropertyListData>) {
          return std::to_string(v.size()) + " bytes";
        } else if constexpr (std::is_same_v<T, platform::PropertyListArray>) {
          std::string out = "[";
          for (std::size_t i = 0; i < v.size(); ++i) out += (i == 0 ? "" : ", ") + valueText(v[i]);
          return out + "]";
        } else {
          return dictionaryText(v);
        }
      },
      value.storage());
}

// Every type other than input prints as "output".
std::string busTypeText(platform::AUAudioUnitBusType type) {
  return type == platform::AUAudioUnitBusType::input ? "input" : "output";
}

// Prints the five fields as plain decimal numbers; formatComponentInfo is the form that shows the
// codes as characters.
std::string descriptionRecordText(const platform::AudioComponentDescription& d) {
  return "AudioComponentDescription(componentType: " + std::to_string(d.componentType) +
         ", componentSubType: " + std::to_string(d.componentSubType) +
         ", componentManufacturer: " + std::to_string(d.componentManufacturer) +
         ", componentFlags: " + std::to_string(d.componentFlags) +
         ", componentFlagsMask: " + std::to_string(d.componentFlagsMask) + ")";
}

// A format's settings: every format of the engine is 32-bit float, one buffer per channel.
std::string formatSettingsText(const platform::AVAudioFormat& format) {
  platform::PropertyListDictionary settings;
  settings["bitDepth"] = 32;
  // The cast to int64_t stores the count as the integer alternative, so it prints through
  // std::to_string with no decimal point.
  settings["channelCount"] = static_cast<int64_t>(format.channelCount);
  settings["float"] = true;
  settings["interleaved"] = false;
  settings["sampleRate"] = format.sampleRate;
  return dictionaryText(settings);
}

// The "bus N" header number is the bus's position in the vector. The " index: " line reports the
// bus's own index field, which can differ from it.
void busBlocks(const std::vector<platform::AUAudioUnitBus>& busses) {
  const std::size_t count = busses.size();
  for (std::size_t i = 0; i < count; ++i) AudioUnitBase::busDiagnostics(busses[i], static_cast<int>(i));
}

}  // namespace

// Prints each line with two leading tabs, in a fixed order. The bus blocks for input and output
// busses come straight after each side's count and type lines, so their three-tab lines nest under
// them.
void AudioUnitBase::unitDiagnostics(platform::AUAudioUnit& unit) {
  auto line = [](const std::string& label, const std::string& value) { printNow("\t\t" + label + value); };
  const auto& desc = unit.componentDescription();
  const auto state = unit.fullState();
  // A unit counts as a music device for either of two component types.
  const bool musicDevice = desc.componentType == platform::kAudioUnitType_MusicDevice ||
                           desc.componentType == platform::fourCharCode("aumf");
  std::string outputNames = "[";
  // Joins the quoted names with ", "; no names gives "[]".
  for (std::size_t i = 0; i < unit.MIDIOutputNames().size(); ++i) {
    outputNames += (i == 0 ? "" : ", ") + quoted(unit.MIDIOutputNames()[i]);
  }
  outputNames += "]";
  // The tree is fetched once and held for the line below, which prints its address inside
  // Optional(...) or prints nil when there is no tree.
  const auto tree = unit.parameterTree();

  line("unit all parameter values: ", formatBool(false));
  line("unit name: ", unit.audioUnitName());
  line("unit short name: ", "nil");
  line("unit can process inplace: ", formatBool(false));
  line("unit channel capabilities: ", "nil");
  line("unit channel map: ", "nil");
  line("unit component: ", addressText(nullptr));
  line("unit component description: ", descriptionRecordText(desc));
  line("verbose: ", formatComponentInfo(desc));
  line("unit component name: ", "nil");
  line("unit component version: ", std::to_string(unit.componentVersion()));
  line("unit context name: ", textOrNil(unit.contextName()));
  line("unit current preset: ", "nil");
  line("unit .factory presets: ", "nil");
  // The state fetched once above is printed twice, for this line and the document line.
  line("unit fullstate: ", "Optional(" + dictionaryText(state) + ")");
  line("unit fullstate for document: ", "Optional(" + dictionaryText(state) + ")");
  // The address shown is that of the unit's bus vector itself, not of any single bus.
  line("unit input busses: ", objectText("AUAudioUnitBusArray", &unit.inputBusses()));
  line("unit input bus count: ", std::to_string(unit.inputBusses().size()));
  line("unit input bus type: ", busTypeText(platform::AUAudioUnitBusType::input));
  busBlocks(unit.inputBusses());
  line("unit music device: ", formatBool(musicDevice));
  line("unit rendering offline: ", formatBool(false));
  line("unit latency: ", formatDouble(unit.latency()));
  line("unit manufacturer name: ", unit.manufacturerName());
  line("unit max. frames to render: ", std::to_string(unit.maximumFramesToRender()));
  line("unit midi buffer size: ", "0");
  line("unit midi output event block: ", unit.hasMIDIOutputEventBlock() ? kBlockText : "nil");
  line("unit midi output names:", outputNames);
  line("unit musical context block: ", "nil");
  line("unit output busses: ", objectText("AUAudioUnitBusArray", &unit.outputBusses()));
  line("unit output bus count: ", std::to_string(unit.outputBusses().size()));
  line("unit output bus type: ", busTypeText(platform::AUAudioUnitBusType::output));
  busBlocks(unit.outputBusses());
  line("unit parameters for overview: ", "[]");
  line("unit parameter tree: ", tree ? "Optional(" + objectText("AUParameterTree", tree.get()) + ")" : "nil");
  line("unit provides user interface: ", formatBool(false));
  line("unit render quality: ", "127");
  line("unit resources allocated: ", formatBool(unit.renderResourcesAllocated()));
  line("unit should bypass effect: ", formatBool(false));
  line("unit supported view configurations: ", "0 indexes");
  line("unit suppoerts MPE: ", formatBool(false));
  line("unit supports user presets: ", formatBool(false));
  line("unit tail time: ", formatDouble(unit.tailTime()));
  line("unit transport state block: ", "nil");
  line("unit user presets: ", "[]");
  // Reports one cable when the unit has a schedule block and none otherwise.
  line("unit midi cable count: ", unit.scheduleMIDIEventBlock() ? "1" : "0");
}

// Each label is appended straight after "\t\t\tbus N", e.g. "\t\t\tbus 0 type: input". The common
// format, interleaving, standard and buffer lines are fixed values matching the float,
// non-interleaved settings.
void AudioUnitBase::busDiagnostics(const platform::AUAudioUnitBus& bus, int index) {
  const std::string head = "\t\t\tbus " + std::to_string(index);
  auto line = [&head](const std::string& label, const std::string& value) { printNow(head + label + value); };
  const auto& format = bus.format;
  line(" type: ", busTypeText(bus.busType));
  line(" representation latency: ", formatDouble(0.0));
  line(" format: ", format.description());
  line(" format channel count: ", std::to_string(format.channelCount));
  line(" format common format: ", "pcmFormatFloat32");
  // Formats of the engine carry no channel layout.
  line(" format channel layout: ", "nil");
  line(" format interleaved: ", formatBool(false));
  line(" format standard: ", formatBool(true));
  line(" format samplerate: ", formatDouble(format.sampleRate));
  line(" format settings: ", formatSettingsText(format));
  line(" index: ", std::to_string(bus.index));
  line(" enabled: ", formatBool(bus.enabled));
  line(" max. channel count: ", std::to_string(bus.maximumChannelCount));
  line(" name: ", textOrNil(bus.name));
  line(" should allocate buffer: ", formatBool(true));
}

// stringValue turns each code into four characters, high byte first, giving e.g. "Manufacturer:
// xxxx, Type: xxxx, Subtype: xxxx".
std::string AudioUnitBase::formatComponentInfo(const platform::AudioComponentDescription& desc) {
  std::string text;
  text += "Manufacturer: " + stringValue(desc.componentManufacturer);
  text += ", Type: " + stringValue(desc.componentType);
  text += ", Subtype: " + stringValue(desc.componentSubType);
  return text;
}
