// Parameter access and preset files of a hosted unit.
#include <string>

#include "AudioUnits/AudioUnitBase.hpp"
#include "platform/audio/PropertyListSerialization.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"

using platform::printNow;

namespace {

// The tree's parameter for a caller's address. Addresses are unsigned, so a negative one
// names no parameter (rather than wrapping round to a huge address).
std::shared_ptr<platform::AUParameter> lookUp(const platform::AUParameterTree& tree, int64_t address) {
  if (address < 0) return nullptr;
  return tree.parameterWithAddress(static_cast<platform::AUParameterAddress>(address));
}

}  // namespace

void AudioUnitBase::setParameter(int64_t address, float value) {
  if (!parameterTree) {
    printNow("AudioUnitBase::setParameter(): ERROR: The parameter tree is not initialized.");
    return;
  }
  if (auto parameter = lookUp(*parameterTree, address)) {
    parameter->setValue(value);
    return;
  }
  printNow("AudioUnitBase::setParameter(): ERROR: The parameter address " + std::to_string(address) +
           " is not there in " + contextNameText() + ".");
}

float AudioUnitBase::getParameter(int64_t address) const {
  if (!parameterTree) {
    printNow("AudioUnitBase::getParameter(): ERROR: The parameter tree is not initialized.");
    return 0.0f;
  }
  if (auto parameter = lookUp(*parameterTree, address)) return parameter->value();
  printNow("AudioUnitBase::getParameter(): ERROR: The parameter address " + std::to_string(address) +
           " is not therein " + contextNameText() + ".");
  return 0.0f;
}

void AudioUnitBase::saveFullState(const platform::Url& url) {
  if (!audioUnit) {
    printNow("AudioUnitBase::saveFullState(): ERROR: The audio unit (" + description() + ") is nil.");
    return;
  }
  const platform::PropertyListValue state(audioUnit->fullState());
  std::string error;
  auto bytes = platform::PropertyListSerialization::dataWithPropertyList(state, platform::PropertyListFormat::xml,
                                                                         &error);
  if (!bytes) {
    printNow("AudioUnitBase::saveFullState(): FEHLER: Die Daten konnten nicht serialisiert werden.");
    return;
  }
  if (!url.isFileURL()) {
    error = "The URL " + url.absoluteString() + " is not a file URL.";
  } else if (platform::writeFileAtomically(url.path(), *bytes, &error)) {
    return;
  } else {
    error = "The file \"" + url.path() + "\" could not be written: " + error;
  }
  printNow("AudioUnitBase::saveFullState(): FEHLER: Die Daten konnten nicht gespeichert werden. (" + error + ")");
}

void AudioUnitBase::loadFullState(const platform::Url& url) {
  if (!audioUnit) {
    printNow("AudioUnitBase::loadFullState(): ERROR: The audio unit (" + description() + ") is nil.");
    return;
  }
  // Only file URLs name a local file; the path of a web address is no preset.
  if (!url.isFileURL() || !platform::fileExists(url.path())) {
    printNow("AudioUnitBase::loadFullState(): ERROR: The path " + url.path() + " for loading presets does not exist.");
    return;
  }
  // Larger files are refused unread, like unreadable ones.
  const auto bytes = platform::readFile(url.path(), platform::PropertyListSerialization::kMaximumSize);
  if (!bytes) {
    printNow("AudioUnitBase::loadFullState(): ERROR: The file is not readable.");
    return;
  }
  auto format = platform::PropertyListFormat::xml;
  std::string error;
  auto root = platform::PropertyListSerialization::propertyListWithData(*bytes, &format, &error);
  // A state is a dictionary; any other root is refused like unreadable content.
  if (root && !root->holds<platform::PropertyListDictionary>()) {
    root.reset();
    error = "The root object of the property list is not a dictionary.";
  }
  if (!root) {
    printNow("AudioUnitBase::loadFullState(): FEHLER: Die Datei konnte nicht eingelesen werden: " + error +
             ", Format: " + std::to_string(static_cast<int32_t>(format)));
    return;
  }
  audioUnit->setFullState(*root->get<platform::PropertyListDictionary>());
}
