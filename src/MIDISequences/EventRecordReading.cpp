// The node kinds of channel messages and meta types (see EventRecordReading.hpp).
#include "MIDISequences/EventRecordReading.hpp"

#include "Common/MIDIConstants.hpp"

namespace {

using D = SequenceFoundDelegate;

template <class Node, class Base>
FoundNode<Base> found(std::shared_ptr<Node> node, void (D::*call)(const std::shared_ptr<Node>&)) {
  FoundNode<Base> result{node, nullptr};
  result.report = [node = std::move(node), call](D& delegate) { (delegate.*call)(node); };
  return result;
}

template <class Node>
FoundNode<EventNode> channelNode(std::shared_ptr<Node> node, void (D::*call)(const std::shared_ptr<Node>&)) {
  return found<Node, EventNode>(std::move(node), call);
}

template <class Meta>
FoundNode<MetaEvent> metaNode(void (D::*call)(const std::shared_ptr<Meta>&)) {
  return found<Meta, MetaEvent>(std::make_shared<Meta>(), call);
}

}  // namespace

std::optional<FoundNode<EventNode>> channelMessageNode(const platform::MIDIChannelMessage& record) {
  const uint8_t channel = record.status & 0x0F;
  const uint8_t d1 = record.data1;
  const uint8_t d2 = record.data2;
  switch (record.status & 0xF0) {
    case 0xA0:
      return channelNode(std::make_shared<MidiPolyPressureEvent>(0.0, channel, d1, d2), &D::foundPolyPressureEvent);
    case 0xB0:
      return channelNode(std::make_shared<MidiControllerEvent>(0.0, channel, d1, d2), &D::foundControllerEvent);
    case 0xC0:
      return channelNode(std::make_shared<MidiProgramChangeEvent>(0.0, channel, d1), &D::foundProgramChangeEvent);
    case 0xD0:
      return channelNode(std::make_shared<MidiChannelPressureEvent>(0.0, channel, d1), &D::foundChannelPressureEvent);
    case 0xE0: {
      auto node = std::make_shared<MidiPitchBendEvent>();
      node->channel = channel;
      node->bend->msb = d1;
      node->bend->lsb = d2;
      return channelNode(std::move(node), &D::foundPitchBendEvent);
    }
    default: break;
  }
  switch (record.status) {
    case 0xF0: return std::nullopt;
    case 0xF1: return channelNode(std::make_shared<SystemTimeCodeEvent>(0.0, d1), &D::foundSystemTimeCodeEvent);
    case 0xF2:
      return channelNode(std::make_shared<SystemSongPositionPointerEvent>(0.0, d1, d2),
                         &D::foundSystemSongPositionPointerEvent);
    case 0xF3: return channelNode(std::make_shared<SystemSongSelectEvent>(0.0, d1), &D::foundSystemSongSelectEvent);
    case 0xF6: return channelNode(std::make_shared<SystemTuneRequestEvent>(), &D::foundSystemTuneRequestEvent);
    case 0xF8: return channelNode(std::make_shared<SystemClockEvent>(), &D::foundSystemClockEvent);
    case 0xFA: return channelNode(std::make_shared<SystemStartEvent>(), &D::foundSystemStartEvent);
    case 0xFB: return channelNode(std::make_shared<SystemContinueEvent>(), &D::foundSystemContinueEvent);
    case 0xFC: return channelNode(std::make_shared<SystemStopEvent>(), &D::foundSystemStopEvent);
    case 0xFE: return channelNode(std::make_shared<SystemActiveSensingEvent>(), &D::foundSystemActiveSensingEvent);
    case 0xFF: return channelNode(std::make_shared<SystemResetEvent>(), &D::foundSystemResetEvent);
    default: return channelNode(std::make_shared<UnknownEvent>(), &D::foundUnknownEvent);
  }
}

FoundNode<MetaEvent> metaEventNode(uint8_t type) {
  switch (type) {
    case META_SEQUENCENUMBER: return metaNode<MetaSequenceNumberEvent>(&D::foundMetaSequenceNumberEvent);
    case META_TEXT: return metaNode<MetaTextEvent>(&D::foundMetaTextEvent);
    case META_COPYRIGHT: return metaNode<MetaCopyrightEvent>(&D::foundMetaCopyrightEvent);
    case META_TRACKNAME: return metaNode<MetaTrackNameEvent>(&D::foundMetaTrackNameEvent);
    case META_INSTRUMENTNAME: return metaNode<MetaInstrumentNameEvent>(&D::foundMetaInstrumentNameEvent);
    case META_LYRICS: return metaNode<MetaLyricsEvent>(&D::foundMetaLyricsEvent);
    case META_MARKER: return metaNode<MetaMarkerEvent>(&D::foundMetaMarkerEvent);
    case META_CUEPOINT: return metaNode<MetaCuePointEvent>(&D::foundMetaCuePointEvent);
    case META_PROGRAMNAME: return metaNode<MetaProgramNameEvent>(&D::foundMetaProgramNameEvent);
    case META_DEVICENAME: return metaNode<MetaDeviceNameEvent>(&D::foundMetaDeviceNameEvent);
    case META_CHANNELPREFIX: return metaNode<MetaChannelPrefixEvent>(&D::foundMetaChannelPrefixEvent);
    case META_MIDIPORT: return metaNode<MetaMidiPortEvent>(&D::foundMetaMidiPortEvent);
    case META_EOT: return metaNode<MetaEndOfTrackEvent>(&D::foundMetaEndOfTrackEvent);
    case META_SETTEMPO: return metaNode<MetaSetTempoEvent>(&D::foundMetaSetTempoEvent);
    case META_SMTPOFFSET: return metaNode<MetaSMTPOffsetEvent>(&D::foundMetaSMTPOffsetEvent);
    case META_TIMESIGNATURE: return metaNode<MetaTimeSignatureEvent>(&D::foundMetaTimeSignatureEvent);
    case META_KEYSIGNATURE: return metaNode<MetaKeySignatureEvent>(&D::foundMetaKeySignatureEvent);
    case META_SPECIFIC: return metaNode<MetaSequencerSpecificEvent>(&D::foundMetaSequencerSpecificEvent);
    default: {
      FoundNode<MetaEvent> unknown = metaNode<MetaUnknownEvent>(&D::foundMetaUnknownEvent);
      unknown.node->type = META_UNKNOWN;
      return unknown;
    }
  }
}
