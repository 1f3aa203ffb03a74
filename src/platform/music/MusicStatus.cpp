/*
 * Turns an OSStatus into one English sentence followed by the numeric code in parentheses. Known
 * codes get a fixed sentence: the general file and memory errors, plus the sequencing and
 * MIDI-file codes declared in MusicStatus.hpp. Any other value, positive or negative, gets a
 * generic failure sentence, so the result is never empty.
 */
#include "platform/music/MusicStatus.hpp"

namespace platform {

std::string osStatusDescription(OSStatus status) {
  // what stays null for any code the switch does not name, and that selects the fallback sentence
  // below.
  const char* what = nullptr;
  switch (status) {
    case noErr: what = "The operation completed without an error."; break;
    case paramErr: what = "An argument was not valid."; break;
    case fnfErr: what = "The file was not found."; break;
    case dupFNErr: what = "The file already exists."; break;
    case ioErr: what = "Reading or writing failed."; break;
    case memFullErr: what = "There was not enough memory."; break;
    case dskFulErr: what = "There is no space left for the file."; break;
    case vLckdErr: what = "The volume is read-only."; break;
    case permErr: what = "There is no permission to write the file."; break;
    case dirNFErr: what = "The folder was not found."; break;
    case kAudioToolboxErr_InvalidSequenceType: what = "The sequence type is not valid."; break;
    case kAudioToolboxErr_TrackIndexError: what = "There is no track at that index."; break;
    case kAudioToolboxErr_TrackNotFound: what = "The track was not found."; break;
    case kAudioToolboxErr_EndOfTrack: what = "The end of the track was reached."; break;
    case kAudioToolboxErr_StartOfTrack: what = "The start of the track was reached."; break;
    case kAudioToolboxErr_IllegalTrackDestination: what = "The destination track is not allowed."; break;
    case kAudioToolboxErr_NoSequence: what = "There is no sequence."; break;
    case kAudioToolboxErr_InvalidEventType: what = "The event type is not valid."; break;
    case kAudioToolboxErr_InvalidPlayerState: what = "The player is not in a state that allows this."; break;
    case kAudioToolboxErr_CannotDoInCurrentContext: what = "This can't be done in the current context."; break;
    case kMusicSequenceFileErr_Malformed: what = "The MIDI file is damaged or not a MIDI file."; break;
    case kMusicSequenceFileErr_Unsupported: what = "The MIDI file uses a form that is not supported."; break;
    case kMusicSequenceFileErr_TooLarge: what = "The MIDI file is too large."; break;
    // This limit is the program's own document limit, which sits below the reader's TooLarge
    // limit, so it gets its own wording.
    case kMusicSequenceFileErr_TooManyEvents:
      what = "The MIDI file has more events than a document can show.";
      break;
    default: break;
  }
  // Example: kMusicSequenceFileErr_TooLarge gives "The MIDI file is too large. (Status -10882)",
  // while an unlisted 12345 gives "The operation failed. (Status 12345)". std::to_string keeps the
  // minus sign.
  std::string text = what ? what : "The operation failed.";
  text += " (Status " + std::to_string(status) + ")";
  return text;
}

}  // namespace platform
