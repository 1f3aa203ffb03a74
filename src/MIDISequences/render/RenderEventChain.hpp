#pragma once
// A chain of render-event nodes that one list class builds and owns: each node is allocated
// on its own (platform::allocateRenderEvent) and linked from the previous node's `next`.
// The chain frees its nodes when it is released, replaced or destroyed.
#include <cstdint>

#include "platform/audio/RenderEvents.hpp"

class RenderEventChain {
 public:
  RenderEventChain() = default;
  ~RenderEventChain() { release(); }
  RenderEventChain(const RenderEventChain&) = delete;
  RenderEventChain& operator=(const RenderEventChain&) = delete;
  RenderEventChain(RenderEventChain&& other) noexcept;
  /// Frees this chain's nodes and takes over `other`'s.
  RenderEventChain& operator=(RenderEventChain&& other) noexcept;

  /// The first node, or null for an empty chain.
  platform::AURenderEvent* head() const { return head_; }

  /// Appends a node holding `view` with a null `next`. When `view.length` exceeds three and
  /// `payload` is given, the node also carries the bytes from the fourth on, read from
  /// `payload` (which holds `view.length` bytes); without `payload` the node's `length` is
  /// cut to the three bytes it carries. Returns the node (null when memory ran out).
  platform::AURenderEvent* append(const platform::AUMIDIEvent& view, const uint8_t* payload = nullptr);

  /// Frees every node; the chain is empty afterwards.
  void release();
  /// Hands the nodes to the caller: returns the head (null for an empty chain) and forgets
  /// them, so the chain is empty afterwards. The caller frees the list with
  /// platform::freeRenderEventList.
  platform::AURenderEvent* detach();

 private:
  platform::AURenderEvent* head_ = nullptr;
  platform::AURenderEvent* tail_ = nullptr;
};

/// The data bytes of a render event in place (they may run on past the 24-byte MIDI view).
inline const uint8_t* midiPayload(const platform::AURenderEvent* event) {
  return reinterpret_cast<const uint8_t*>(event) + offsetof(platform::AUMIDIEvent, data);
}

/// `time` + `offset`, held at the ends of the signed 64-bit range instead of wrapping.
int64_t shiftedSampleTime(int64_t time, int64_t offset);

/// A by-value copy of `view` as a whole render event: the remaining bytes zero, `next` null.
platform::AURenderEvent renderEventOf(const platform::AUMIDIEvent& view);
