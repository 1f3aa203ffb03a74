/*
 * Keeps every storyboard's screen factories, segues and initial screen in one process-wide
 * registry guarded by a single mutex. The static registration calls fill it, while a Storyboard
 * object holds only a name and looks that name up again on each call. A handle therefore sees
 * later registrations and finds nothing once its storyboard is removed. Factories are copied out
 * under the lock and run after it is released.
 */
#include "platform/ui/Storyboard.hpp"

#include <map>
#include <mutex>

#include "platform/core/Console.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform {
namespace {

struct Entry {
  std::map<std::string, ViewControllerFactory> factories;
  std::map<std::string, std::string> segues;
  std::optional<std::string> initial;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, Entry> storyboards;
};

// A function-local static, built on the first call; C++ makes that first construction thread-safe.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void Storyboard::registerViewController(const std::string& storyboard, const std::string& identifier,
                                        ViewControllerFactory factory) {
  std::lock_guard lock(registry().mutex);
  // operator[] creates the storyboard's entry when absent, so the first registration under a new
  // name makes named() find it.
  registry().storyboards[storyboard].factories[identifier] = std::move(factory);
}

void Storyboard::setInitialViewController(const std::string& storyboard, const std::string& identifier) {
  std::lock_guard lock(registry().mutex);
  registry().storyboards[storyboard].initial = identifier;
}

void Storyboard::registerSegue(const std::string& storyboard, const std::string& segueIdentifier,
                               const std::string& destinationIdentifier) {
  std::lock_guard lock(registry().mutex);
  registry().storyboards[storyboard].segues[segueIdentifier] = destinationIdentifier;
}

void Storyboard::removeStoryboard(const std::string& storyboard) {
  std::lock_guard lock(registry().mutex);
  registry().storyboards.erase(storyboard);
}

std::shared_ptr<Storyboard> Storyboard::named(const std::string& name) {
  {
    std::lock_guard lock(registry().mutex);
    if (registry().storyboards.contains(name)) return std::make_shared<Storyboard>(name);
  }
  printNow("Storyboard::named() : Warning: There is no storyboard named '" + name + "'.");
  return nullptr;
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(const std::string& identifier) const {
  ViewControllerFactory factory;
  {
    std::lock_guard lock(registry().mutex);
    auto sb = registry().storyboards.find(name_);
    if (sb != registry().storyboards.end()) {
      auto it = sb->second.factories.find(identifier);
      if (it != sb->second.factories.end()) factory = it->second;
    }
  }
  // Because the lock is already released here, a factory may call the registry itself; std::mutex
  // is not recursive, so calling it under the lock would deadlock.
  auto screen = factory ? factory() : nullptr;  // the factory runs without the lock
  if (!screen) {
    printNow("Storyboard::instantiateViewController() : Warning: Storyboard '" + name_ +
             "' has no screen with the identifier '" + identifier + "'.");
    return nullptr;
  }
  // Each new screen gets its own handle to the same storyboard name.
  screen->storyboard_ = std::make_shared<Storyboard>(name_);
  return screen;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
  std::optional<std::string> initial;
  {
    std::lock_guard lock(registry().mutex);
    auto sb = registry().storyboards.find(name_);
    if (sb != registry().storyboards.end()) initial = sb->second.initial;
  }
  // The initial identifier is copied and the lock released before instantiateViewController takes
  // the lock again.
  return initial ? instantiateViewController(*initial) : nullptr;
}

std::optional<std::string> Storyboard::segueDestination(const std::string& segueIdentifier) const {
  std::lock_guard lock(registry().mutex);
  auto sb = registry().storyboards.find(name_);
  if (sb == registry().storyboards.end()) return std::nullopt;
  auto it = sb->second.segues.find(segueIdentifier);
  if (it == sb->second.segues.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform
