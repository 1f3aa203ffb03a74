#pragma once
// Display names of MIDI numbers for lists and diagnostics, indexed by position from 0, and the
// editable list of the 128 key names. These texts are independent of the getName() texts of
// the enumerations in MIDIDefinitions.hpp (controller 7 is "Volume" here, "Main Volume" there).
#include <array>
#include <string>
#include <string_view>
#include <vector>

/// Status kinds in the order "NOTE OFF", "NOTE ON", ... "SYSTEM RESET" (not by status byte).
extern const std::array<std::string_view, 18> MIDIStatusNames;
/// Controller numbers 0 to 127.
extern const std::array<std::string_view, 128> MIDIControllerNames;
/// Keys 0 to 127: "C-2" ... "G8", middle C (60) is "C3"; row 37 reads "C#".
extern const std::array<std::string_view, 128> MIDIKeyNames;
/// General MIDI programs 0 to 127 ("Acoustic Grand Piano" ... "Gunshot").
extern const std::array<std::string_view, 128> MIDIPatchNames;
/// General MIDI percussion keys 35 to 81 on the drum channel; other rows as MIDIKeyNames.
extern const std::array<std::string_view, 128> MIDIDrumNames;
/// Meta kinds in the order of their Standard MIDI File types ("SEQUENCE NUMBER" ... "SEQUENCER SPECIFIC").
extern const std::array<std::string_view, 18> MIDIMetaNames;

/// The 128 key names as an editable list ("C-2" ... "G8", row 37 "C#1").
class NoteNames {
 public:
  NoteNames();

  /// The key names; may be replaced as a whole.
  std::vector<std::string> values;

  /// The first index whose name equals `key` exactly, or -1.
  int getKeyNumber(const std::string& key) const;
  /// Whether key 0 to 127 has a name with '#'; false for other keys and for keys past the end
  /// of `values`.
  bool isBlackKey(int key) const;
};

/// The shared key-name list, made on first use.
NoteNames& noteNames();
