/*
 * Fills the storyboard "Main" with its screens at start-up.
 */
#include "app/MainStoryboard.hpp"

#include "HelpViewController/HelpViewController.hpp"
#include "app/interface/DocumentBrowserViewController.hpp"
#include "app/interface/MIDIDocumentViewController.hpp"
#include "platform/ui/Storyboard.hpp"


void registerMainStoryboard() {
  const std::string name = "Main";
  platform::Storyboard::registerViewController(name, DocumentBrowserViewController::storyboardIdentifier, [] {
    return std::make_shared<DocumentBrowserViewController>();
  });
  // Names the browser's identifier, registered just above under the same name, as the initial
  // screen.
  platform::Storyboard::setInitialViewController(name, DocumentBrowserViewController::storyboardIdentifier);
  registerMIDIDocumentViewController();
  // The document and help screens register themselves; help is given the storyboard name.
  HelpViewController::registerInStoryboard(name);
}
