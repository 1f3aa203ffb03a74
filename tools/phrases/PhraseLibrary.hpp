#pragma once
// Builds the phrase library and the default document from their note-list sources.
#include <string>
#include <vector>

namespace phrases {

/// Reads every source file, and when all of them are free of mistakes writes their pieces
/// below `resourceFolder`. A folder that a source fills is emptied of MIDI files first, so it
/// holds exactly 001.mid to the source's last number. Every line it has to say (mistakes with
/// file and line, what was written) goes to the console. Returns false on any mistake or
/// failure; then nothing is written, or the failing file is named.
bool buildLibrary(const std::string& resourceFolder, const std::vector<std::string>& sourcePaths);

}  // namespace phrases
