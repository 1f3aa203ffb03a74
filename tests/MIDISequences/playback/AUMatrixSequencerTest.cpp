// The sequencer matrix: 8 sections of 16 single-channel looping sequencers merged per cycle.
#include "MIDISequences/playback/AUMatrixSequencer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/playback/SequencerFixtures.hpp"
#include "MIDISequences/render/RenderEventChain.hpp"
#include "platform/core/Console.hpp"
#include "support/TestSupport.hpp"

namespace {

using namespace sequencertest;
using platform::AURenderEvent;

/// Each node's (channel, time), in list order.
std::vector<std::pair<int, int64_t>> channelsAndTimes(const AURenderEvent* head) {
  std::vector<std::pair<int, int64_t>> out;
  // The low four bits of the first MIDI byte give the channel. The walk stops at a null next link,
  // so a null head yields an empty vector.
  for (; head != nullptr; head = head->head.next) out.emplace_back(head->MIDI.data[0] & 0x0F, head->MIDI.eventSampleTime);
  return out;
}

/// The number of nodes of a list, which is then freed.
std::size_t countAndFree(MatrixSections& matrix, AURenderEvent* list) {
  // The count is taken before the free, because the nodes are not read again once they are handed
  // back to the matrix.
  const std::size_t count = channelsAndTimes(list).size();
  matrix.deallocateRealtimeEventListHead(list);
  return count;
}

/// Loads a controller at `sample` into cell (s, t), one sample per tick.
void loadCell(MatrixSections& matrix, std::size_t s, std::size_t t, std::initializer_list<uint32_t> samples) {
  // The section and the track must both exist, since both indexes go straight into the vectors and
  // the pointer is dereferenced.
  AUMIDISequencer& cell = *matrix.sections[s]->tracks[t];
  cell.setSamplerate(kExactSampleRate);
  loadBytes(cell, exactControllersAt(samples));
}

TEST(AUMatrixSequencer, ANewMatrixHoldsEightRowsOfSixteenSingleChannelLoopingSequencers) {
  MatrixSections matrix;
  ASSERT_EQ(matrix.sections.size(), 8u);
  for (const auto& row : matrix.sections) {
    ASSERT_EQ(row->tracks.size(), 16u);
    for (uint8_t t = 0; t < 16; ++t) {
      EXPECT_FALSE(row->tracks[t]->isMultiChannel);
      EXPECT_TRUE(row->tracks[t]->isLooping);
      EXPECT_EQ(row->tracks[t]->currentChannel, t);
      EXPECT_EQ(row->tracks[t]->channelFilter.size(), 16u);
    }
  }
  // A count of one means the matrix holds the only shared pointer to this cell.
  EXPECT_EQ(matrix.sections[0]->tracks[0].use_count(), 1) << "every cell is a sequencer of its own";
  EXPECT_GE(matrix.allEvents.capacity(), 4096u);

  // With nothing loaded, a cycle yields no list at all, and freeing a null head is accepted.
  EXPECT_EQ(matrix.process(1000, 512), nullptr);
  matrix.deallocateRealtimeEventListHead(nullptr);
}

TEST(AUMatrixSequencer, EventsComeInGridOrderNotByTime) {
  MatrixSections matrix;
  // The cells are loaded out of grid order, with times that do not rise along the grid, so only
  // the grid can explain the expected order: (0, 0), (0, 1), (1, 5), (2, 0).
  loadCell(matrix, 0, 1, {100});
  loadCell(matrix, 0, 0, {500});
  loadCell(matrix, 1, 5, {300});
  loadCell(matrix, 2, 0, {10});
  platform::ScopedConsoleSilence quiet;
  AURenderEvent* list = matrix.process(1000, 1024);
  // Each time is the cycle start plus the record's sample, for example 1000 + 500 = 1500 for cell
  // (0, 0). Each channel is the cell's track index.
  EXPECT_EQ(channelsAndTimes(list), (std::vector<std::pair<int, int64_t>>{{0, 1500}, {1, 1100}, {5, 1300}, {0, 1010}}))
      << "cells on their own channels, stamped from the cycle that started them";
  // allEvents holds one entry for each event of this cycle.
  EXPECT_EQ(matrix.allEvents.size(), 4u);
  matrix.deallocateRealtimeEventListHead(list);
  testsupport::drainMainQueue();
}

TEST(AUMatrixSequencer, ACycleOfFiveThousandEventsGivesFiveThousandLinkedNodesAndListsLiveOnTheirOwn) {
  MatrixSections matrix;
  std::vector<SMFEvent> thousand;
  for (int i = 0; i < 1000; ++i) thousand.push_back(smfController(0, 0, 7, static_cast<uint8_t>(i % 128)));
  const Bytes file = exactFile(thousand);
  // Cells 0 to 4 alternate between sections 0 and 1. Five cells of 1000 records give 5000 events
  // per cycle, beyond the 4096 reserved in allEvents.
  for (std::size_t t = 0; t < 5; ++t) loadBytes(*matrix.sections[t % 2]->tracks[t], file);
  platform::ScopedConsoleSilence quiet;

  // Every record lies at 0, so each looping cell wraps and returns its whole file every cycle.
  AURenderEvent* first = matrix.process(1000, 512);
  AURenderEvent* second = matrix.process(1512, 512);
  std::size_t nodes = 0;
  const AURenderEvent* last = nullptr;
  for (const AURenderEvent* node = second; node != nullptr; node = node->head.next) {
    ++nodes;
    last = node;
  }
  EXPECT_EQ(nodes, 5000u) << "the reserved room is no limit";
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->head.next, nullptr);
  matrix.deallocateRealtimeEventListHead(second);
  EXPECT_EQ(channelsAndTimes(first).size(), 5000u) << "the first list is untouched by freeing the second";
  matrix.deallocateRealtimeEventListHead(first);
  testsupport::drainMainQueue();
}

TEST(AUMatrixSequencer, ALoadedCellStartsOnceAndTheCallersTransportHolds) {
  MatrixSections matrix;
  loadCell(matrix, 3, 7, {0, 256});
  AUMIDISequencer& cell = *matrix.sections[3]->tracks[7];
  testsupport::drainMainQueue();
  ScopedConsoleCapture console;
  std::size_t nodes = 0;
  // A hundred cycles of 512 samples run from 1000, and each list is counted and freed at once.
  for (int i = 0; i < 100; ++i) nodes += countAndFree(matrix, matrix.process(1000 + 512 * i, 512));
  testsupport::drainMainQueue();
  EXPECT_EQ(console.count("AUMIDISequencer::start() at 1000"), 1u);
  EXPECT_EQ(cell.getRealtimeEvents().size(), 80u) << "the start's resets, once";
  EXPECT_EQ(nodes, 200u) << "both records in each cycle (the loop is 256 samples)";

  cell.stop();
  EXPECT_EQ(matrix.process(100000, 512), nullptr) << "the caller's stop holds";
  cell.start(200000);
  cell.pause();
  EXPECT_EQ(matrix.process(200000, 512), nullptr) << "the caller's pause holds";
  cell._continue();
  EXPECT_EQ(countAndFree(matrix, matrix.process(200512, 512)), 2u);

  // A new load starts the cell again; a pending load is not carried out on this path.
  console.clear();
  // After the reload, the next cycle starts the cell at that cycle's time, 300000, and its one
  // record gives one node.
  loadCell(matrix, 3, 7, {0});
  EXPECT_EQ(countAndFree(matrix, matrix.process(300000, 512)), 1u);
  testsupport::drainMainQueue();
  EXPECT_EQ(console.count("AUMIDISequencer::start() at 300000"), 1u);
}

TEST(AUMatrixSequencer, OnlyTheRowsAndCellsThatExistAreVisited) {
  MatrixSections matrix;
  loadCell(matrix, 0, 2, {0});
  loadCell(matrix, 1, 3, {0});
  // Shrinking removes sections 2 to 7 and cuts section 1 to tracks 0 to 2, which drops the loaded
  // cell (1, 3). The null at (0, 0) is passed over, leaving only cell (0, 2) on channel 2.
  matrix.sections.resize(2);
  matrix.sections[1]->tracks.resize(3);
  matrix.sections[0]->tracks[0] = nullptr;
  platform::ScopedConsoleSilence quiet;
  AURenderEvent* list = matrix.process(1000, 512);
  EXPECT_EQ(channelsAndTimes(list), (std::vector<std::pair<int, int64_t>>{{2, 1000}}));
  matrix.deallocateRealtimeEventListHead(list);
  matrix.sections.clear();
  // With no sections at all, the cycle returns null.
  EXPECT_EQ(matrix.process(2000, 512), nullptr);
  testsupport::drainMainQueue();
}

}  // namespace
