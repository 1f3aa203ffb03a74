#pragma once
// Storyboards: named registries of screens. The application registers, once at start-up, a
// factory for each screen identifier and the segues between screens; code then instantiates
// screens by identifier:
//
//   platform::Storyboard::registerViewController("Main", "MIDIDocumentViewController",
//       [] { return std::make_shared<MIDIDocumentViewController>(); });
//   platform::Storyboard::setInitialViewController("Main", "DocumentBrowserViewController");
//   platform::Storyboard::registerSegue("Main", "showHelp", "HelpViewController");
//   auto screen = platform::Storyboard::named("Main")->instantiateViewController("MIDIDocumentViewController");
//
// Segue identifiers are unique within a storyboard.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class ViewController;

using ViewControllerFactory = std::function<std::shared_ptr<ViewController>()>;

/// A segue in progress, handed to the source's `prepare(segue, sender)`.
struct StoryboardSegue {
  std::optional<std::string> identifier;
  std::shared_ptr<ViewController> source;
  std::shared_ptr<ViewController> destination;
};

class Storyboard {
 public:
  /// Registers (or replaces) the factory of a screen.
  static void registerViewController(const std::string& storyboard, const std::string& identifier,
                                     ViewControllerFactory factory);
  /// Names the screen that a window of this storyboard starts with.
  static void setInitialViewController(const std::string& storyboard, const std::string& identifier);
  /// Registers a segue that presents the screen `destinationIdentifier`.
  static void registerSegue(const std::string& storyboard, const std::string& segueIdentifier,
                            const std::string& destinationIdentifier);
  /// Forgets a storyboard's registrations (tests).
  static void removeStoryboard(const std::string& storyboard);

  /// The storyboard `name`, or nullptr (with a warning line) when nothing is registered under it.
  static std::shared_ptr<Storyboard> named(const std::string& name);

  const std::string& name() const { return name_; }
  /// A new screen for `identifier`, or nullptr with a warning line when the identifier is unknown.
  std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier) const;
  /// A new initial screen, or nullptr when none is set.
  std::shared_ptr<ViewController> instantiateInitialViewController() const;
  /// The destination identifier of a segue, or nothing.
  std::optional<std::string> segueDestination(const std::string& segueIdentifier) const;

  explicit Storyboard(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};

}  // namespace platform
