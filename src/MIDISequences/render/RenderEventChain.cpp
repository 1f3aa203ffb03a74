/*
 * Owns a singly linked list through head and tail pointers. append allocates one node per event
 * and links it after the tail, release frees the list through the platform, and detach hands it
 * away. Moves null the source's pointers, so a list is freed by one chain only.
 */
#include "MIDISequences/render/RenderEventChain.hpp"

#include <cstring>
#include <limits>
#include <utility>

using platform::AURenderEvent;
using platform::AUMIDIEvent;

RenderEventChain::RenderEventChain(RenderEventChain&& other) noexcept
    : head_(std::exchange(other.head_, nullptr)), tail_(std::exchange(other.tail_, nullptr)) {}

RenderEventChain& RenderEventChain::operator=(RenderEventChain&& other) noexcept {
  if (this != &other) {
    release();
    head_ = std::exchange(other.head_, nullptr);
    tail_ = std::exchange(other.tail_, nullptr);
  }
  return *this;
}

AURenderEvent* RenderEventChain::append(const AUMIDIEvent& view, const uint8_t* payload) {
  // A long payload needs both a payload pointer and a length beyond the inline data bytes; for
  // length 10, a payload gives a node of 10 data bytes, and no payload cuts the length to 3.
  const bool longPayload = payload != nullptr && view.length > sizeof view.data;
  AURenderEvent* node = platform::allocateRenderEvent(longPayload ? view.length : 0);
  if (node == nullptr) return nullptr;
  AUMIDIEvent header = view;
  header.next = nullptr;
  if (!longPayload && header.length > sizeof view.data) header.length = sizeof view.data;
  std::memcpy(static_cast<void*>(node), &header, sizeof header);
  if (longPayload) {
    uint8_t* to = reinterpret_cast<uint8_t*>(node) + offsetof(AUMIDIEvent, data);
    // The first three bytes arrived with the header copy, so only the rest is copied; for length
    // 10 that is 7 bytes, placed from the fourth data byte on.
    std::memcpy(to + sizeof view.data, payload + sizeof view.data, view.length - sizeof view.data);
  }
  if (tail_ == nullptr) {
    head_ = node;
  } else {
    tail_->head.next = node;
  }
  tail_ = node;
  return node;
}

void RenderEventChain::release() {
  platform::freeRenderEventList(head_);
  head_ = nullptr;
  tail_ = nullptr;
}

AURenderEvent* RenderEventChain::detach() {
  tail_ = nullptr;
  return std::exchange(head_, nullptr);
}

int64_t shiftedSampleTime(int64_t time, int64_t offset) {
  int64_t sum = 0;
  // On overflow the result is pinned to the end the offset pushes toward, since only a positive
  // offset can overflow upward.
  if (!__builtin_add_overflow(time, offset, &sum)) return sum;
  return offset > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

AURenderEvent renderEventOf(const AUMIDIEvent& view) {
  AURenderEvent event;
  std::memset(static_cast<void*>(&event), 0, sizeof event);
  event.MIDI = view;
  event.MIDI.next = nullptr;
  return event;
}
