// An XMP packet as a JPEG's XMP segment carries it. The packet is what lies
// between its header (<?xpacket begin=...?>) and its trailer
// (<?xpacket end=...?>); some cameras fill the segment up after the trailer
// with NUL bytes or blanks. That padding is no part of the XML, and a packet
// read with it would be taken for no XML at all.
#pragma once

#include <string_view>

// `segmentPacket` (the segment's bytes after the signature and its NUL) cut
// right after its trailer when nothing but NUL bytes and blanks follow it.
// Anything else after the trailer, or no trailer at all, leaves it whole,
// for the XML check to judge as it stands.
std::string_view xmpPacketWithoutPadding(std::string_view segmentPacket);
