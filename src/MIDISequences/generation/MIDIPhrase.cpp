/*
 * Turns a phrase's source into note records. The source is either a Standard MIDI File, walked by
 * a MIDISequence16 that reports notes and controllers back through the found…Event methods, or a
 * generated poly-metric or poly-rhythmic step pattern. File phrases get a start record and an end
 * record per note in loadedEvents. loadPhrase2 then quantises them to a quarter-beat grid and
 * copies the note starts into generatedEvents. Generated patterns write note starts straight into
 * loadedEvents. Every note takes the channel set by setChannel, so the channel must be set before
 * loading or generating.
 */
#include "MIDISequences/generation/MIDIPhrase.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/Numeric.hpp"

namespace {

constexpr double kMaxBeats = static_cast<double>(MIDIPhrase::MAXBEATLENGTH);
// The key that poly-metric tokens count from: a token's offset is added to it.
constexpr uint8_t kPolyMeterRoot = 60;

/// A key moved by `offset` semitones: folded once by 127 into range, then clamped.
uint8_t foldedKey(int64_t key, int64_t offset) {
  // Folds once: key 120 + 10 = 130 becomes 3, and key 2 - 5 = -3 becomes 124. A sum still outside
  // 0...127 after one fold is clamped by dataByte.
  int64_t n = key + offset;
  if (n > 127) {
    n -= 127;
  } else if (n < 0) {
    n += 127;
  }
  return PhraseEvent::dataByte(n);
}

/// The semitone offset of a poly-metric token: a decimal integer with an optional sign;
/// anything else (letters, an empty text, a number too large) counts as 0.
int64_t tokenOffset(const std::string& token) {
  std::string_view text = token;
  // A leading "+" is dropped because from_chars accepts only a minus sign. "+-3" keeps its plus
  // and so counts as 0.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole token must be read: "3a" stops early and counts as 0, and an empty token fails
  // outright.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  // Far outside the keys; the clamp keeps the sum with the root from overflowing.
  return std::clamp<int64_t>(value, -1000, 1000);
}

/// A copy of a note start with a new id.
std::shared_ptr<PhraseEvent> copyOf(const PhraseEvent& source, int id) {
  auto copy = std::make_shared<PhraseEvent>(source);
  copy->id = id;
  return copy;
}

}  // namespace

MIDIPhrase::MIDIPhrase()
    : polyMetricStepGenerator(std::make_shared<PolyMetricStepGenerator>()),
      polyRhythmicStepGenerator(std::make_shared<PolyRhythmicStepGenerator>()),
      randomStepGenerator(std::make_shared<RandomStepGenerator>()) {}

MIDIPhrase::~MIDIPhrase() = default;

uint8_t MIDIPhrase::transposedKey(uint8_t key, int transpose) { return foldedKey(key, transpose); }

bool MIDIPhrase::setChannel(int channel) {
  // An out-of-range channel is refused and the old channel is kept.
  if (channel < 0 || channel > 15) {
    platform::printNow("MIDIPhrase: Error: The channel " + std::to_string(channel) +
                       " is not a MIDI channel (0...15).");
    return false;
  }
  channel_ = channel;
  return true;
}

// ---- loading -----------------------------------------------------------------------------

void MIDIPhrase::savePhrase(const platform::Url& url) {
  if (sequence) sequence->saveToFile(url);
}

void MIDIPhrase::loadPhrase(const platform::Url& url, int transpose) {
  // A missing file leaves the phrase, its events and its sequence exactly as they were.
  if (!platform::fileExists(url.path())) {
    platform::printNow("MIDIPhrase: Error: The pattern file does not exist.");
    return;
  }
  currentURL = url;
  // The walk below appends to loadedEvents and numbers notes from currentID, so both restart here.
  loadedEvents.clear();
  currentID = 0;

  sequence = MIDISequence16::make();
  // The walk reports to the phrase only when the phrase is shared (the delegate is weak).
  sequence->setDelegate(weak_from_this().lock());
  // A file that cannot be read leaves 16 empty tracks; the sequence logs why.
  sequence->loadFromFile(url);
  // The found…Event methods below fill loadedEvents during this walk.
  sequence->musicSequenceToSequenceNode();

  const double length = sequence->getLength();
  platform::printNow("MIDIPhrase: Sequence length is: " + platform::formatDouble(length));
  // Rounds up to whole beats, so 15.2 beats gives 16, then holds the result to 0...MAXBEATLENGTH.
  const int wholeBeats = platform::saturatingInteger<int>(std::ceil(length));
  currentLength = std::clamp(wholeBeats, 0, MAXBEATLENGTH);

  // Starts and ends are moved alike so each pair keeps one key; controllers are left untouched.
  if (transpose != 0) {
    for (const auto& event : loadedEvents) {
      if (event && (event->type == PhraseEvent::TYPE_NOTE || event->type == PhraseEvent::TYPE_NOTE_END)) {
        event->number = transposedKey(event->number, transpose);
      }
    }
  }
  sortByPosition(loadedEvents);
}

void MIDIPhrase::loadPhrase2(const platform::Url& url, int transpose) {
  // quantizeEvents keeps only note starts, so afterwards loadedEvents holds no end or controller
  // records.
  loadPhrase(url, transpose);
  quantizeEvents(4.0);
  generateEvents();
}

void MIDIPhrase::generateEvents() {
  generatedEvents.clear();
  // The copies get fresh ids 0, 1, 2… and are new objects, not the loaded records.
  int k = 0;
  for (const auto& event : loadedEvents) {
    if (!event || event->type != PhraseEvent::TYPE_NOTE) continue;
    generatedEvents.push_back(copyOf(*event, k++));
  }
}

void MIDIPhrase::quantizeEvents(double division) {
  // The negated comparison also turns away NaN.
  if (!(division > 0.0) || !std::isfinite(division)) {
    platform::printNow("MIDIPhrase: Error: The quantisation grid " + platform::formatDouble(division) +
                       " is not a positive number.");
    return;
  }
  PhraseEventList quantized;
  int k = 0;
  for (const auto& event : loadedEvents) {
    if (!event || event->type != PhraseEvent::TYPE_NOTE) continue;
    auto copy = copyOf(*event, k++);
    // std::round takes halves away from zero.
    copy->position = std::round(event->position * division) / division;
    // Durations use the same grid and are then shortened by 1%: 0.6 at division 4 becomes 0.5 *
    // 0.99 = 0.495 beats.
    copy->duration = PhraseEvent::nonNegative(std::round(event->duration * division) / division * 0.99);
    quantized.push_back(std::move(copy));
  }
  loadedEvents = std::move(quantized);
}

// ---- what the reading walk reports ------------------------------------------------------

void MIDIPhrase::foundNoteEvent(const std::shared_ptr<MidiNoteEvent>& event) {
  if (!event) return;
  const double position = event->position;
  // Notes starting after MAXBEATLENGTH beats are dropped; one starting exactly at the limit is
  // kept.
  if (position > kMaxBeats) return;

  const uint8_t number = PhraseEvent::dataByte(event->number);
  // A note that starts where a loaded note with the same key starts is a duplicate: both would
  // sound on the phrase's one channel, whatever channels the file gives them.
  const bool duplicate = std::any_of(loadedEvents.begin(), loadedEvents.end(), [&](const auto& loaded) {
    return loaded && loaded->type == PhraseEvent::TYPE_NOTE && loaded->number == number &&
           loaded->position == position;
  });
  if (duplicate) {
    platform::printNow("Warning: Duplicated note event (" + std::to_string(number) + ") at position " +
                       platform::formatDouble(position) + ".");
    return;
  }

  const double duration = PhraseEvent::nonNegative(static_cast<double>(event->duration));
  auto start = std::make_shared<PhraseEvent>();
  start->id = currentID;
  start->type = PhraseEvent::TYPE_NOTE;
  start->channel = PhraseEvent::channelByte(channel_);
  start->number = number;
  start->position = position;
  start->duration = duration;
  start->value = PhraseEvent::dataByte(event->velocity);
  start->value2 = PhraseEvent::dataByte(event->releaseVelocity);

  // The end record copies the start, so it shares its id, key, channel and velocities.
  auto end = std::make_shared<PhraseEvent>(*start);
  end->type = PhraseEvent::TYPE_NOTE_END;
  // Only the end's position is cut at the limit; its duration field keeps the note's full length.
  end->position = std::min(position + duration, kMaxBeats);

  loadedEvents.push_back(std::move(start));
  loadedEvents.push_back(std::move(end));
  // One id per note, shared by its start and end records.
  ++currentID;
}

void MIDIPhrase::foundControllerEvent(const std::shared_ptr<MidiControllerEvent>& event) {
  if (!event) return;
  if (event->position > kMaxBeats) return;
  auto record = std::make_shared<PhraseEvent>();
  record->id = currentID;
  record->type = PhraseEvent::TYPE_CONTROLLER;
  // Controllers keep the channel the file gives them.
  record->channel = PhraseEvent::channelByte(event->channel);
  record->number = PhraseEvent::dataByte(event->number);
  record->position = event->position;
  record->value = PhraseEvent::dataByte(event->value);
  // Controllers draw their ids from the same counter as notes.
  ++currentID;
  loadedEvents.push_back(std::move(record));
}

void MIDIPhrase::foundMetaMarkerEvent(const std::shared_ptr<MetaMarkerEvent>& event) {
  if (!event) return;
  // Markers are only logged; they produce no record.
  platform::printNow("marker: " + platform::formatDouble(event->position));
}

// ---- poly-metric phrase ------------------------------------------------------------------

void MIDIPhrase::buildPolyMeter(uint8_t channel, int steps) {
  loadedEvents.clear();
  PhraseEventList working;
  // The latest record, start or end, which addNoteOff closes or follows.
  std::shared_ptr<PhraseEvent> last;
  int count = 0;

  // Ends the sounding note (or follows the previous end) at `at` beats.
  auto addNoteOff = [&](double at, int id) {
    if (!last) return;
    if (last->type == PhraseEvent::TYPE_NOTE) {
      // A note at step 2 (0.5 beats) that is closed at step 4 ends at 4 * 0.25 * 0.99 = 0.99
      // beats, so its duration is 0.49.
      last->duration = PhraseEvent::nonNegative(at - last->position);
    } else {
      last->duration = 0.0;
    }
    auto end = std::make_shared<PhraseEvent>();
    end->id = id;
    end->type = PhraseEvent::TYPE_NOTE_END;
    end->channel = channel;
    end->position = at;
    end->duration = 0.0;
    end->value = 0;
    end->value2 = 0;
    // End records stay in working only; the final loop passes note starts alone into loadedEvents.
    working.push_back(end);
    last = std::move(end);
    ++count;
  };

  auto& generator = *polyMetricStepGenerator;
  generator.reset();
  for (int i = 0; i < steps; ++i) {
    const auto step = generator.nextStep();
    const std::string& token = step->type;
    // "-" holds: the previous note keeps sounding through this step.
    if (token == "-") continue;
    // The end position is the grid position scaled by 0.99, not the note's length.
    addNoteOff(i * 0.25 * 0.99, count);
    // "#" is a rest: it ends the sounding note and starts none.
    if (token == "#") continue;

    // Any other token starts a note at the root plus its offset: "12" gives 72, and unreadable
    // text gives the root itself.
    const int64_t offset = token == "0" ? 0 : tokenOffset(token);
    auto start = std::make_shared<PhraseEvent>();
    start->type = PhraseEvent::TYPE_NOTE;
    start->channel = channel;
    start->number = foldedKey(kPolyMeterRoot, offset);
    start->position = i * 0.25;
    start->value = PhraseEvent::dataByte(step->velocity);
    start->value2 = 0;
    working.push_back(start);
    last = std::move(start);
    ++count;
  }
  // A note still sounding at the end is closed at steps / 4 * 0.99 beats, which is 15.84 for 64
  // steps.
  if (last && last->type == PhraseEvent::TYPE_NOTE) addNoteOff(steps / 4.0 * 0.99, count);

  for (std::size_t index = 0; index < working.size(); ++index) {
    if (working[index]->type != PhraseEvent::TYPE_NOTE) continue;
    // Each start takes its index in working as its id, so the ids skip the numbers held by end
    // records.
    working[index]->id = static_cast<int>(index);
    loadedEvents.push_back(working[index]);
  }
}

PhraseEventList MIDIPhrase::generateRandomPhrase_PolyMetric(int channel, int steps) {
  loadedEvents.clear();
  // Fewer than one step yields no pattern and leaves loadedEvents empty.
  if (steps < 1) return loadedEvents;
  const uint8_t channelByte = PhraseEvent::channelByte(channel);
  // A random pattern may be all holds or rests, so up to MAX_POLYMETER_ATTEMPTS patterns are drawn
  // until one yields a note.
  for (int attempt = 0; attempt < MAX_POLYMETER_ATTEMPTS; ++attempt) {
    polyMetricStepGenerator->randomize();
    buildPolyMeter(channelByte, steps);
    if (!loadedEvents.empty()) return loadedEvents;
  }
  platform::printNow("MIDIPhrase: Warning: No poly-metric pattern with a note was found.");
  return loadedEvents;
}

void MIDIPhrase::updateEvents_PolyMeter(int steps) {
  if (steps < 1) {
    loadedEvents.clear();
    return;
  }
  buildPolyMeter(PhraseEvent::channelByte(channel_), steps);
  // When the current steps yield no note, a random pattern replaces them.
  if (loadedEvents.empty()) generateRandomPhrase_PolyMetric(channel_, steps);
}

// ---- poly-rhythmic phrase ----------------------------------------------------------------

PhraseEventList MIDIPhrase::generateRandomPhrase_PolyRhythmic(int instance) {
  // A negative instance redraws every row; any other value redraws only that row.
  if (instance < 0) {
    polyRhythmicStepGenerator->randomize();
  } else {
    polyRhythmicStepGenerator->randomize(instance);
  }
  updateEvents_PolyRhythm();
  return loadedEvents;
}

void MIDIPhrase::updateEvents_PolyRhythm() {
  loadedEvents.clear();
  PhraseEventList cycle;
  int count = 0;
  for (const auto& row : polyRhythmicStepGenerator->instances) {
    if (!row) continue;
    for (const auto& step : row->steps) {
      // A step with velocity 0 is silent and makes no note.
      if (!step || step->velocity == 0) continue;
      auto event = std::make_shared<PhraseEvent>();
      event->id = count++;
      event->type = PhraseEvent::TYPE_NOTE;
      event->channel = PhraseEvent::channelByte(channel_);
      event->number = PhraseEvent::dataByte(step->note);
      event->position = step->position;
      event->duration = PhraseEvent::nonNegative(step->duration);
      event->value = PhraseEvent::dataByte(step->velocity);
      event->value2 = 0;
      cycle.push_back(std::move(event));
    }
  }

  // Ids are numbered afresh across all four copies, from 0 upward.
  count = 0;
  for (int repetition = 0; repetition < 4; ++repetition) {
    for (const auto& event : cycle) {
      auto copy = copyOf(*event, count++);
      // The rows' notes are repeated four times, 4 beats apart: a step at 1.5 sounds at 1.5, 5.5,
      // 9.5 and 13.5.
      copy->position = event->position + repetition * 4.0;
      loadedEvents.push_back(std::move(copy));
    }
  }
  sortByPosition(loadedEvents);
}

// The channel is not used; no phrase is generated and the list is empty.
PhraseEventList MIDIPhrase::generateRandomPhrase(int /*channel*/) { return {}; }
