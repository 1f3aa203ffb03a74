/*
 * Builds, frees and prints the linked render-event nodes declared beside it. allocateRenderEvent
 * takes each node from calloc with room for a MIDI payload that runs past the record, and
 * makeMIDIRenderEvent fills such a node from one message. freeRenderEvent and freeRenderEventList
 * hand nodes back with free, so every node they get must come from this allocator.
 */
#include "platform/audio/RenderEvents.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform {

AURenderEvent* allocateRenderEvent(std::size_t payloadBytes) {
  // The cap is the largest value of the 16-bit `length` field, so the cast in makeMIDIRenderEvent
  // never cuts a count short.
  if (payloadBytes > std::numeric_limits<uint16_t>::max()) return nullptr;
  // The node is sized from where `data` starts, not from the record's end. For example, 100 bytes
  // give 21 + 100 = 121, which is raised to the union's 296; 400 bytes give 421, which is kept.
  std::size_t size = offsetof(AUMIDIEvent, data) + payloadBytes;
  if (size < sizeof(AURenderEvent)) size = sizeof(AURenderEvent);
  // calloc keeps the union's alignment (8) and zero-fills the payload tail.
  return static_cast<AURenderEvent*>(std::calloc(1, size));
}

AURenderEvent* makeMIDIRenderEvent(AUEventSampleTime time, std::span<const uint8_t> bytes, uint8_t cable) {
  AURenderEvent* event = allocateRenderEvent(bytes.size());
  if (event == nullptr) return nullptr;
  event->MIDI.next = nullptr;
  event->MIDI.eventSampleTime = time;
  // Only the first byte decides the type, so an empty message becomes type 8 with length 0.
  event->MIDI.eventType = (!bytes.empty() && bytes[0] == 0xF0) ? AURenderEventMIDISysEx : AURenderEventMIDI;
  event->MIDI.length = static_cast<uint16_t>(bytes.size());
  event->MIDI.cable = cable;
  if (!bytes.empty()) {
    // The payload may run past the declared three bytes; address it through the node's memory.
    std::memcpy(reinterpret_cast<uint8_t*>(event) + offsetof(AUMIDIEvent, data), bytes.data(), bytes.size());
  }
  return event;
}

void freeRenderEvent(AURenderEvent* event) { std::free(event); }

void freeRenderEventList(AURenderEvent* head) {
  while (head != nullptr) {
    // `next` is read before the node is freed, because its header cannot be read after free.
    AURenderEvent* next = head->head.next;
    std::free(head);
    head = next;
  }
}

std::string describe(const AUMIDIEvent& event) {
  char next[32];
  if (event.next == nullptr) {
    std::snprintf(next, sizeof next, "nil");
  } else {
    std::snprintf(next, sizeof next, "0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(event.next)));
  }
  return std::string("AUMIDIEvent(next: ") + next +
         ", eventSampleTime: " + std::to_string(event.eventSampleTime) +
         ", eventType: " + std::to_string(event.eventType) +
         ", reserved: " + std::to_string(event.reserved) +
         ", length: " + std::to_string(event.length) +
         ", cable: " + std::to_string(event.cable) +
         ", data: (" + std::to_string(event.data[0]) + ", " + std::to_string(event.data[1]) + ", " +
         std::to_string(event.data[2]) + "))";
}

}  // namespace platform
