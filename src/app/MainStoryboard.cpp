#include "app/MainStoryboard.hpp"

#include "HelpViewController/HelpViewController.hpp"
#include "app/interface/DocumentBrowserViewController.hpp"
#include "platform/ui/Storyboard.hpp"

#if __has_include("app/interface/MIDIDocumentViewController.hpp")
#include "app/interface/MIDIDocumentViewController.hpp"
#define MIDI_IDEAS_HAS_DOCUMENT_SCREEN 1
#endif

void registerMainStoryboard() {
  const std::string name = "Main";
  platform::Storyboard::registerViewController(name, DocumentBrowserViewController::storyboardIdentifier, [] {
    return std::make_shared<DocumentBrowserViewController>();
  });
  platform::Storyboard::setInitialViewController(name, DocumentBrowserViewController::storyboardIdentifier);
#ifdef MIDI_IDEAS_HAS_DOCUMENT_SCREEN
  platform::Storyboard::registerViewController(name, "MIDIDocumentViewController",
                                               [] { return std::make_shared<MIDIDocumentViewController>(); });
#endif
  HelpViewController::registerInStoryboard(name);
}
