/*
 * Parses the note-list language of the phrase sources into a Source of pieces, each holding
 * per-channel voices of notes on a sixteenth-step grid. parseSource hands the text to a fresh
 * Reader, which strips comments line by line and dispatches each statement. Settings such as
 * channel, range, mono, changes and restrike stay in force across pieces, while notes gather in
 * voices_ until the next phrase or the end of the text, when finishPiece sorts and checks them.
 * Every mistake is recorded with file and line and reading goes on, so one run reports all
 * mistakes, and any mistake leaves the result empty.
 */
#include "PhraseNotation.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace phrases {

namespace {

// parsePitch looks names up exactly and case-sensitively; they are all lower case, so none can be
// taken for an upper-case pitch letter.
struct DrumName {
  const char* name;
  int key;
};

// The General MIDI percussion keys under short names a drummer reads at a glance.
constexpr DrumName kDrumNames[] = {
    {"kick2", 35},   {"kick", 36},    {"stick", 37},   {"snare", 38},   {"clap", 39},
    {"snare2", 40},  {"ftom2", 41},   {"chh", 42},     {"ftom", 43},    {"phh", 44},
    {"ltom", 45},    {"ohh", 46},     {"lmtom", 47},   {"hmtom", 48},   {"crash", 49},
    {"htom", 50},    {"ride", 51},    {"china", 52},   {"bell", 53},    {"tamb", 54},
    {"splash", 55},  {"cowbell", 56}, {"crash2", 57},  {"vibraslap", 58}, {"ride2", 59},
    {"hbongo", 60},  {"lbongo", 61},  {"mconga", 62},  {"hconga", 63},  {"lconga", 64},
    {"htimbale", 65}, {"ltimbale", 66}, {"hagogo", 67}, {"lagogo", 68}, {"cabasa", 69},
    {"maracas", 70}, {"swhistle", 71}, {"lwhistle", 72}, {"sguiro", 73}, {"lguiro", 74},
    {"claves", 75},  {"hwood", 76},   {"lwood", 77},   {"mcuica", 78},  {"ocuica", 79},
    {"mtriangle", 80}, {"triangle", 81},
};

// Far more than four bars of sixteenths can use; it stops runaway nested repeats.
constexpr std::size_t kMaxTokens = 4096;

// The six-character limit, sign included, keeps atoi from overflowing: the extremes are "999999"
// and "-99999". "", "+" and "12a" are refused.
bool parseInt(const std::string& text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (!std::isdigit(static_cast<unsigned char>(text[j]))) return false;
  }
  value = std::atoi(text.c_str());
  return true;
}

// Splits on runs of any whitespace, so no word is ever empty.
std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Keeps empty parts: "a++b" split on '+' gives "a", "", "b", and "" gives one empty part. Callers
// rely on this to refuse empty pitches and durations.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

std::string trim(const std::string& text) {
  std::size_t a = 0;
  std::size_t b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

// The step of a place "@bar.beat" or "@bar.beat.sixteenth" (each from 1 to 4), or nothing.
std::optional<int> parsePlace(const std::string& token) {
  // Missing parts default to beat 1 and sixteenth 1, so "@3" is the first step of bar 3. split
  // always yields at least one part, so parts[0] exists. "@2.3.4" gives kStepsPerBar + 2 *
  // kStepsPerBeat + 3, and "@1." fails because its empty second part does not parse.
  if (token.size() < 2 || token.front() != '@') return std::nullopt;
  const auto parts = split(token.substr(1), '.');
  int bar = 0;
  int beat = 1;
  int sixteenth = 1;
  const bool ok = parts.size() <= 3 && parseInt(parts[0], bar) && (parts.size() < 2 || parseInt(parts[1], beat)) &&
                  (parts.size() < 3 || parseInt(parts[2], sixteenth));
  if (!ok || bar < 1 || bar > 4 || beat < 1 || beat > 4 || sixteenth < 1 || sixteenth > 4) return std::nullopt;
  return (bar - 1) * kStepsPerBar + (beat - 1) * kStepsPerBeat + (sixteenth - 1);
}

// A relative path below the resource folder: no absolute path, no step upwards.
bool isSafeRelativePath(const std::string& path) {
  // Backslashes are refused anywhere and ".." as any whole component, so "a/../b" fails while
  // "a/..b" passes.
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
  for (const std::string& part : split(path, '/')) {
    if (part == "..") return false;
  }
  return true;
}

// The trimmed text must be one pair of double quotes with none inside; `"a"b"` is refused. Empty
// quotes give an empty string, which isSafeRelativePath then refuses.
std::optional<std::string> quoted(const std::string& rest) {
  const std::string text = trim(rest);
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string inner = text.substr(1, text.size() - 2);
  if (inner.find('"') != std::string::npos) return std::nullopt;
  return inner;
}

// Everything a source file sets up while it is read.
class Reader {
 public:
  // errors_ refers to the caller's vector, which must outlive the Reader; mistakes are only
  // appended to it.
  Reader(std::string name, std::vector<std::string>& errors) : name_(std::move(name)), errors_(errors) {}

  std::optional<Source> read(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
      ++line_;
      const std::size_t hash = raw.find('#');
      // A '#' right after a note letter is a sharp, not a comment.
      std::size_t cut = std::string::npos;
      // Takes the first '#' that starts the line or follows whitespace: "C#4:q # loud" keeps
      // "C#4:q", and a '#' glued to other text such as "q#x" stays part of it.
      for (std::size_t i = hash; i != std::string::npos; i = raw.find('#', i + 1)) {
        if (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1]))) {
          cut = i;
          break;
        }
      }
      const std::string content = trim(cut == std::string::npos ? raw : raw.substr(0, cut));
      if (!content.empty()) statement(content);
    }
    finishPiece();
    if (source_.folder.empty() && !isDocument_) error(0, "the file names neither a folder nor a document");
    if (source_.pieces.empty() && errorCount_ == 0) error(0, "the file holds no piece");
    if (errorCount_ > 0) return std::nullopt;
    return source_;
  }

 private:
  // Mistakes are counted here rather than by errors_.size(), because buildLibrary passes one
  // vector through all sources and it may already hold mistakes of other files.
  void error(int line, const std::string& text) {
    ++errorCount_;
    errors_.push_back(name_ + ":" + std::to_string(line) + ": " + text);
  }

  // The keyword runs to the first space or tab and the rest is trimmed. A bad channel or range
  // line leaves the earlier setting in force.
  void statement(const std::string& content) {
    const std::size_t space = content.find_first_of(" \t");
    const std::string keyword = content.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : trim(content.substr(space));

    if (keyword == "folder") {
      folderStatement(rest);
    } else if (keyword == "document") {
      documentStatement(rest);
    } else if (keyword == "channel") {
      int channel = 0;
      if (!parseInt(rest, channel) || channel < 0 || channel > 15) {
        error(line_, "a channel is a number from 0 to 15");
      } else {
        channel_ = channel;
      }
    } else if (keyword == "range") {
      const auto words = splitWords(rest);
      int low = 0;
      int high = 0;
      // Both keys pass parseInt first, then must lie in 0..127 with the lower first; "60 60" is a
      // valid range of one key.
      if (words.size() != 2 || !parseInt(words[0], low) || !parseInt(words[1], high) || low < 0 ||
          high > 127 || low > high) {
        error(line_, "a range is two keys, the lower first");
      } else {
        low_ = low;
        high_ = high;
      }
    } else if (keyword == "changes" || keyword == "restrike") {
      placesStatement(keyword, rest);
    } else if (keyword == "mono") {
      // Marks the current channel single-voiced for every piece that follows; finishPiece then
      // refuses overlapping notes on it.
      monoChannels_.insert(channel_);
    } else if (keyword == "phrase") {
      phraseStatement(rest);
    } else if (keyword == "seq") {
      if (needsPiece()) seqStatement(rest);
    } else if (keyword == "grid") {
      if (needsPiece()) gridStatement(rest);
    } else {
      error(line_, "unknown statement '" + keyword + "'");
    }
  }

  // Trailing slashes are stripped, so "Phrases/02 leads/" and "Phrases/02 leads" are the same
  // target in buildLibrary's duplicate check.
  void folderStatement(const std::string& rest) {
    const auto folder = quoted(rest);
    if (!folder || !isSafeRelativePath(*folder)) {
      error(line_, "a folder is a quoted relative path such as \"Phrases2/02 leads\"");
    } else if (!source_.folder.empty() || isDocument_) {
      error(line_, "a file names one folder or one document");
    } else {
      std::string path = *folder;
      while (!path.empty() && path.back() == '/') path.pop_back();
      source_.folder = path;
    }
  }

  // A document opens its single piece at once, with an empty title and channelTracks set. Because
  // a document blocks a folder and 'phrase' needs a folder, a document never gets a second piece.
  void documentStatement(const std::string& rest) {
    const auto file = quoted(rest);
    if (!file || !isSafeRelativePath(*file)) {
      error(line_, "a document is a quoted relative file name such as \"New MIDI Idea.mid\"");
    } else if (!source_.folder.empty() || isDocument_) {
      error(line_, "a file names one folder or one document");
    } else {
      isDocument_ = true;
      startPiece(*file, "");
      current_->channelTracks = true;
    }
  }

  // A new changes or restrike line replaces the earlier set as a whole; a line with any bad place
  // changes nothing. Repeated places collapse in the set.
  void placesStatement(const std::string& keyword, const std::string& rest) {
    std::set<int> places;
    for (const std::string& word : splitWords(rest)) {
      const auto place = parsePlace(word);
      if (!place) {
        error(line_, "'" + word + "' is no place: @bar.beat or @bar.beat.sixteenth, each from 1 to 4");
        return;
      }
      places.insert(*place);
    }
    if (places.empty()) {
      error(line_, "'" + keyword + "' needs places such as @1 @2 @3 @4 @4.3");
      return;
    }
    (keyword == "changes" ? changePlaces_ : restrikePlaces_) = std::move(places);
  }

  // Numbers follow the count of pieces so far, pieces with mistakes included, so the third phrase
  // of a folder goes to "<folder>/003.mid".
  void phraseStatement(const std::string& rest) {
    if (source_.folder.empty()) {
      error(line_, "'phrase' needs a folder first");
      return;
    }
    finishPiece();
    const int number = static_cast<int>(source_.pieces.size()) + 1;
    startPiece(source_.folder + "/" + numberedFileName(number), rest);
  }

  bool needsPiece() {
    if (!current_) {
      error(line_, source_.folder.empty() ? "notes need a folder and a phrase, or a document first"
                                          : "notes need a 'phrase' line first");
      return false;
    }
    return true;
  }

  // Starting a piece drops the gathered voices but keeps channel, range, mono, changes and
  // restrike.
  void startPiece(const std::string& path, const std::string& title) {
    current_ = Piece{};
    current_->path = path;
    current_->title = title;
    current_->line = line_;
    voices_.clear();
  }

  // The checks run in order and the first failure reports one mistake and drops the note. They
  // apply to seq and grid notes alike.
  void addNote(int start, int length, int key, int velocity) {
    if (start < 0 || start >= kStepsPerPiece) {
      error(line_, "a note starts after bar 4");
      return;
    }
    if (start + length > kStepsPerPiece) {
      error(line_, "a note runs past the end of bar 4");
      return;
    }
    if (key < low_ || key > high_) {
      error(line_, "key " + std::to_string(key) + " lies outside the range " + std::to_string(low_) +
                       " to " + std::to_string(high_));
      return;
    }
    // With changes set, every note must start on one of its steps; an empty set allows any start.
    if (!changePlaces_.empty() && changePlaces_.count(start) == 0) {
      error(line_, "key " + std::to_string(key) + " starts at step " + std::to_string(start) +
                       ", which is no place where chords change");
      return;
    }
    // upper_bound looks strictly past the start, so a note may begin on a restrike place. With
    // restrike at step 8, a note at step 4 of length 4 ends on 8 and passes (8 < 8 is false),
    // while length 5 sounds across it (8 < 9).
    const auto across = restrikePlaces_.upper_bound(start);
    if (across != restrikePlaces_.end() && *across < start + length) {
      error(line_, "key " + std::to_string(key) + " at step " + std::to_string(start) + " sounds across step " +
                       std::to_string(*across) + ", where notes restrike");
      return;
    }
    // The note keeps its line so that finishPiece can report duplicates and overlaps where they
    // were written.
    voices_[channel_].push_back(Note{start, length, key, velocity, line_});
  }

  // Splits parentheses off the words: "(C4:q" gives "(" and "C4:q", "E4:q)*2" gives "E4:q" and ")*2".
  static std::vector<std::string> seqWords(const std::string& rest) {
    std::vector<std::string> words;
    for (std::string word : splitWords(rest)) {
      while (!word.empty() && word.front() == '(') {
        words.emplace_back("(");
        word.erase(0, 1);
      }
      const std::size_t close = word.find(')');
      if (close != std::string::npos && close > 0) {
        words.push_back(word.substr(0, close));
        word.erase(0, close);
      }
      if (!word.empty()) words.push_back(word);
    }
    return words;
  }

  // Expands the groups of `words` from `index` on until the matching ")".
  bool expand(const std::vector<std::string>& words, std::size_t& index, int depth,
              std::vector<std::string>& out) {
    while (index < words.size()) {
      const std::string& word = words[index++];
      if (word == "(") {
        std::vector<std::string> group;
        if (!expand(words, index, depth + 1, group)) return false;
        const std::string& close = words[index - 1];
        int times = 1;
        if (close.size() > 1) {
          if ((close[1] != '*' && close[1] != 'x') || !parseInt(close.substr(2), times) || times < 1 ||
              times > 64) {
            error(line_, "a group ends with ')' or ')*n', n from 1 to 64");
            return false;
          }
        }
        if (group.size() * static_cast<std::size_t>(times) + out.size() > kMaxTokens) {
          error(line_, "the repeats make the line longer than " + std::to_string(kMaxTokens) + " tokens");
          return false;
        }
        for (int t = 0; t < times; ++t) out.insert(out.end(), group.begin(), group.end());
      } else if (word.front() == ')') {
        if (depth == 0) {
          error(line_, "')' without '('");
          return false;
        }
        return true;
      } else {
        out.push_back(word);
      }
    }
    if (depth > 0) {
      error(line_, "'(' without ')'");
      return false;
    }
    return true;
  }

  // Each line starts at step 0 with velocity 90. "|" only checks that the cursor sits on a bar
  // boundary, "@" moves the cursor, and vNN sets the velocity of the notes after it. "C4+E4+G4:q"
  // adds three notes at one start, and "r:q" only moves the cursor. After each note or rest, the
  // cursor moves on by its duration.
  void seqStatement(const std::string& rest) {
    const auto words = seqWords(rest);
    std::vector<std::string> tokens;
    std::size_t index = 0;
    if (!expand(words, index, 0, tokens)) return;

    int cursor = 0;
    int velocity = 90;
    for (const std::string& token : tokens) {
      if (token == "|") {
        if (cursor % kStepsPerBar != 0) {
          // Reports the cursor as a 1-based beat and bar: a cursor of kStepsPerBar + kStepsPerBeat
          // reads as beat 2 of bar 2.
          error(line_, "a bar line stands at beat " + std::to_string(cursor % kStepsPerBar / kStepsPerBeat + 1) +
                           " of bar " + std::to_string(cursor / kStepsPerBar + 1) + ", not at the end of a bar");
          return;
        }
        continue;
      }
      if (token.front() == '@') {
        const auto place = parsePlace(token);
        if (!place) {
          error(line_, "'" + token + "' is no place: @bar.beat or @bar.beat.sixteenth, each from 1 to 4");
          return;
        }
        cursor = *place;
        continue;
      }
      // Needs a digit after 'v', so a drum name such as "vibraslap" falls through and is read as a
      // note.
      if (token.front() == 'v' && token.size() > 1 && std::isdigit(static_cast<unsigned char>(token[1]))) {
        if (!parseInt(token.substr(1), velocity) || velocity < 1 || velocity > 127) {
          error(line_, "a velocity runs from v1 to v127");
          return;
        }
        continue;
      }
      // The first colon splits the token into pitches and duration.
      const std::size_t colon = token.find(':');
      if (colon == std::string::npos) {
        error(line_, "'" + token + "' is no note: write pitch:duration, r:duration, vNN or @bar.beat");
        return;
      }
      const auto steps = parseDuration(token.substr(colon + 1));
      if (!steps) {
        error(line_, "'" + token.substr(colon + 1) + "' is no duration on the sixteenth grid");
        return;
      }
      const std::string pitches = token.substr(0, colon);
      if (pitches != "r") {
        for (const std::string& pitch : split(pitches, '+')) {
          const auto key = parsePitch(pitch);
          if (!key) {
            error(line_, "'" + pitch + "' is no pitch");
            return;
          }
          addNote(cursor, *steps, *key, velocity);
        }
      }
      cursor += *steps;
    }
  }

  // The first word names the pitches or drums, joined by '+'. The rest, with whitespace and '|'
  // removed, is the step pattern, so "x... x... | x... x..." counts as eight steps.
  void gridStatement(const std::string& rest) {
    const std::size_t space = rest.find_first_of(" \t");
    const std::string target = rest.substr(0, space);
    std::string pattern;
    if (space != std::string::npos) {
      for (char c : rest.substr(space)) {
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '|') pattern += c;
      }
    }
    std::vector<int> keys;
    for (const std::string& pitch : split(target, '+')) {
      const auto key = parsePitch(pitch);
      if (!key) {
        error(line_, "'" + pitch + "' is no pitch or drum name");
        return;
      }
      keys.push_back(*key);
    }
    const std::size_t size = pattern.size();
    // This check also keeps the filling loop below from spinning on an empty pattern.
    if (size != 4 && size != 8 && size != 16 && size != 32 && size != 64) {
      error(line_, "a grid pattern has 4, 8, 16, 32 or 64 steps, not " + std::to_string(size));
      return;
    }
    std::string steps;
    while (steps.size() < static_cast<std::size_t>(kStepsPerPiece)) steps += pattern;

    struct Hit {
      int start;
      int length;
      int velocity;
    };
    std::vector<Hit> hits;
    // '=' lengthens the latest hit by one step and '.' or '-' end it, so "X=.x" gives a hit at 0
    // of length 2 and velocity 115, then a hit at 3 of length 1 and velocity 95. Consecutive hits
    // keep holding on, so in "xx=" the second hit gets the extra step.
    bool holding = false;
    for (int i = 0; i < kStepsPerPiece; ++i) {
      const char c = steps[static_cast<std::size_t>(i)];
      int velocity = 0;
      switch (c) {
        case 'X': velocity = 115; break;
        case 'x': velocity = 95; break;
        case 'o': velocity = 72; break;
        case 'g': velocity = 48; break;
        case '=':
          if (!holding) {
            error(line_, "'=' holds a hit, but no hit comes before it");
            return;
          }
          ++hits.back().length;
          continue;
        case '.':
        case '-':
          holding = false;
          continue;
        default:
          error(line_, std::string("'") + c + "' is no grid step: use X x o g = . -");
          return;
      }
      hits.push_back(Hit{i, 1, velocity});
      holding = true;
    }
    // Each hit goes through addNote for every key, so the range, changes and restrike rules apply
    // to grids too.
    for (const Hit& hit : hits) {
      for (int key : keys) addNote(hit.start, hit.length, key, hit.velocity);
    }
  }

  // The map yields voices in ascending channel order. stable_sort orders notes by start, then key,
  // keeping the written order of equal pairs. Mono parts refuse a note that starts before the one
  // before it ends; a note that starts exactly where the previous ends passes. A piece without
  // notes is reported but still appended, so later phrase numbers stay in step.
  void finishPiece() {
    if (!current_) return;
    Piece piece = std::move(*current_);
    current_.reset();
    for (auto& [channel, notes] : voices_) {
      std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return a.start != b.start ? a.start < b.start : a.key < b.key;
      });
      for (std::size_t i = 1; i < notes.size(); ++i) {
        if (notes[i].start == notes[i - 1].start && notes[i].key == notes[i - 1].key) {
          error(notes[i].line, "key " + std::to_string(notes[i].key) + " starts twice at step " +
                                   std::to_string(notes[i].start));
        }
      }
      if (monoChannels_.count(channel) > 0) {
        for (std::size_t i = 1; i < notes.size(); ++i) {
          const Note& before = notes[i - 1];
          if (before.start + before.length > notes[i].start) {
            error(notes[i].line, "notes overlap at step " + std::to_string(notes[i].start) +
                                     " in a single-voice part");
          }
        }
      }
      piece.voices.push_back(Voice{channel, std::move(notes)});
    }
    voices_.clear();
    if (piece.voices.empty()) error(piece.line, "the piece holds no note");
    source_.pieces.push_back(std::move(piece));
  }

  std::string name_;
  std::vector<std::string>& errors_;
  int errorCount_ = 0;
  int line_ = 0;
  Source source_;
  bool isDocument_ = false;
  // Empty before the first phrase or document; needsPiece tests it before seq and grid lines.
  std::optional<Piece> current_;
  std::map<int, std::vector<Note>> voices_;
  std::set<int> monoChannels_;
  std::set<int> changePlaces_;    // steps where notes may start; empty: anywhere
  std::set<int> restrikePlaces_;  // steps that no note may sound across
  int channel_ = 0;
  int low_ = 0;
  int high_ = 127;
};

}  // namespace

// Takes three forms. A token starting with a digit is a key from 0 to 127. A drum name gives its
// key. Otherwise a letter A to G, up to two '#' or 'b', and an octave from -1 to 9 follow the rule
// C4 = 60: "C4" gives 0 + 5 * 12 = 60, "Bb3" gives 11 - 1 + 48 = 58, and "A-1" gives 9. Results
// outside 0..127, such as "G#9" (128) or "Cb-1" (-1), are refused.
std::optional<int> parsePitch(const std::string& token) {
  if (token.empty()) return std::nullopt;
  int number = 0;
  if (std::isdigit(static_cast<unsigned char>(token[0]))) {
    if (!parseInt(token, number) || number > 127) return std::nullopt;
    return number;
  }
  for (const DrumName& drum : kDrumNames) {
    if (token == drum.name) return drum.key;
  }
  static constexpr int kPitchClass[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (token[0] < 'A' || token[0] > 'G') return std::nullopt;
  int key = kPitchClass[token[0] - 'A'];
  std::size_t i = 1;
  while (i < token.size() && (token[i] == '#' || token[i] == 'b')) {
    key += token[i] == '#' ? 1 : -1;
    ++i;
  }
  int octave = 0;
  // i - 1 is the number of accidentals read, so three or more, as in "C###4", are refused.
  if (i - 1 > 2 || !parseInt(token.substr(i), octave) || octave < -1 || octave > 9) return std::nullopt;
  key += (octave + 1) * 12;
  if (key < 0 || key > 127) return std::nullopt;
  return key;
}

// Sums the '+' parts of the token. A part starting with a digit is a number of beats, written as a
// decimal or as a fraction: "1.5" or "3/2" gives 1.5 * kStepsPerBeat steps, which must be a
// positive whole number (within 1e-9) of at most 4 * kStepsPerPiece. A letter part is w 16, h 8, q
// 4, e 2 or s 1 steps, and each dot adds half of the previous addition: "q." is 4 + 2 = 6 and
// "h.." is 8 + 4 + 2 = 14. "s." is refused because 1 cannot be halved on the grid. So "q+e" is 6
// steps.
std::optional<int> parseDuration(const std::string& token) {
  if (token.empty()) return std::nullopt;
  int steps = 0;
  for (const std::string& part : split(token, '+')) {
    if (part.empty()) return std::nullopt;
    double beats = 0.0;
    if (std::isdigit(static_cast<unsigned char>(part[0]))) {
      const auto fraction = split(part, '/');
      char* end = nullptr;
      if (fraction.size() == 1) {
        beats = std::strtod(part.c_str(), &end);
        if (*end != '\0') return std::nullopt;
      } else if (fraction.size() == 2) {
        int over = 0;
        int under = 0;
        if (!parseInt(fraction[0], over) || !parseInt(fraction[1], under) || under <= 0) return std::nullopt;
        beats = static_cast<double>(over) / under;
      } else {
        return std::nullopt;
      }
      const double exact = beats * kStepsPerBeat;
      // The negated comparison also refuses NaN.
      if (!(exact > 0.0) || exact > 4.0 * kStepsPerPiece || std::fabs(exact - std::round(exact)) > 1e-9) {
        return std::nullopt;
      }
      steps += static_cast<int>(std::lround(exact));
      continue;
    }
    int base = 0;
    switch (part[0]) {
      case 'w': base = 16; break;
      case 'h': base = 8; break;
      case 'q': base = 4; break;
      case 'e': base = 2; break;
      case 's': base = 1; break;
      default: return std::nullopt;
    }
    int value = base;
    int added = base;
    for (std::size_t i = 1; i < part.size(); ++i) {
      if (part[i] != '.' || added % 2 != 0) return std::nullopt;
      added /= 2;
      value += added;
    }
    steps += value;
  }
  return steps;
}

// Pads to at least three digits: 7 gives "007.mid", and 1234 stays "1234.mid".
std::string numberedFileName(int number) {
  std::string digits = std::to_string(number);
  while (digits.size() < 3) digits.insert(digits.begin(), '0');
  return digits + ".mid";
}

// A fresh Reader per call means no setting carries over from one source file to the next; mistakes
// are appended to the caller's list, named after `name`.
std::optional<Source> parseSource(const std::string& text, const std::string& name,
                                  std::vector<std::string>& errors) {
  Reader reader(name, errors);
  return reader.read(text);
}

}  // namespace phrases
