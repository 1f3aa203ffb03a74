#pragma once
// Bounded reads of the event records that a platform event iterator hands out: one event as the
// iterator describes it, the copy of a fixed-layout record, and the payload of a variable-length
// record. Every copy is bounded by the bytes the event delivers, so a record that is shorter
// than its layout or states more than it holds is never read past its end. Also the node that a
// channel message or a meta type becomes, with the delegate call that reports it. Shared by the
// library's readers of platform tracks; not part of the library's interface.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "MIDISequences/EventNodes.hpp"
#include "MIDISequences/MIDIRawDataExtension.hpp"
#include "MIDISequences/SequenceFoundDelegate.hpp"
#include "platform/music/MusicRecords.hpp"
#include "platform/music/MusicSequence.hpp"

/// One event as the iterator hands it out.
struct EventInfo {
  platform::MusicTimeStamp time = -1.0;
  platform::MusicEventType type = platform::kMusicEventType_NULL;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

/// The record of type T at the event's data, when the event delivers at least its fixed layout.
template <class T>
bool readRecord(const EventInfo& info, T* out) {
  if (info.data == nullptr || info.size < sizeof(T)) return false;
  std::memcpy(out, info.data, sizeof(T));
  return true;
}

/// The payload of a variable-length record (a 32-bit length at `lengthOffset`, the bytes from
/// `dataOffset`): the stated length, and min(stated, delivered, capacity) bytes copied to `to`.
/// False when the event does not deliver the record's head.
inline bool readPayload(const EventInfo& info, std::size_t lengthOffset, std::size_t dataOffset, uint32_t* stated,
                        MIDIRawDataExtension* to, uint32_t* copied) {
  if (info.data == nullptr || info.size < dataOffset) return false;
  std::memcpy(stated, info.data + lengthOffset, sizeof(uint32_t));
  const std::size_t delivered = info.size - dataOffset;
  const std::size_t count = std::min({static_cast<std::size_t>(*stated), delivered, MIDIRawDataExtension::capacity});
  if (count > 0) std::memcpy(to->bytes.data(), info.data + dataOffset, count);
  // A record states at most what it was given; within that, the capacity still cuts.
  *copied = static_cast<uint32_t>(std::min(static_cast<std::size_t>(*stated), delivered));
  return true;
}

/// A new event node and the delegate call that reports it.
template <class Node>
struct FoundNode {
  std::shared_ptr<Node> node;
  std::function<void(SequenceFoundDelegate&)> report;
};

/// The node a channel message becomes, with its fields set from the record (its position is
/// left to the caller): a voice kind (status 0xA0 to 0xEF) with its channel and data, a system
/// kind on channel 0, and an UnknownEvent for every status without a kind (notes travel as note
/// messages). None for 0xF0: system exclusive travels as raw data. Pitch bend and song position
/// take the first data byte as the most significant part, as the writers put it.
std::optional<FoundNode<EventNode>> channelMessageNode(const platform::MIDIChannelMessage& record);

/// The empty meta node of a meta type: the class of that type with its type byte, or a
/// MetaUnknownEvent with type 0xFF for a type without a class.
FoundNode<MetaEvent> metaEventNode(uint8_t type);
