#pragma once
// Writes a parsed piece as a Standard MIDI File through the platform's music sequences.
#include <string>

#include "PhraseNotation.hpp"

namespace phrases {

/// Ticks per quarter note of every written file.
inline constexpr int kTicksPerQuarter = 480;

/// Writes `piece` to `path` (replacing a file there): format 1, 480 ticks per quarter note,
/// an empty tempo track, then one track per voice, or 16 tracks with track i on channel i
/// when the piece asks for channel tracks. Every track is 16 beats long. Notes only: no
/// tempo, program change or controller. On failure returns false and fills `error`.
bool writePiece(const Piece& piece, const std::string& path, std::string& error);

}  // namespace phrases
