#pragma once
// The storyboard "Main": the document browser as the window's initial screen, the document
// screen under "MIDIDocumentViewController" and the help screen behind the segues "showHelp"
// and "showInfo". Registered once at start-up, before the application launches.

/// Registers (or registers again) the screens and segues of the storyboard "Main".
void registerMainStoryboard();
