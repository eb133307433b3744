#include "share/FVP/xmp/xmp_packet_padding.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isPadding(char c) { return c == '\0' || isBlank(c); }

}  // namespace

std::string_view xmpPacketWithoutPadding(std::string_view segmentPacket) {
  // The padding comes last: the packet proper ends at the last "?>" before it.
  size_t end = segmentPacket.size();
  while (end > 0 && isPadding(segmentPacket[end - 1])) --end;
  if (end == segmentPacket.size() || end < 2 || segmentPacket.substr(end - 2, 2) != "?>") return segmentPacket;
  // That "?>" must close the trailer: the processing instruction xpacket
  // whose data begins with "end".
  const size_t start = segmentPacket.rfind("<?xpacket", end - 2);
  if (start == std::string_view::npos || start + 9 > end - 2) return segmentPacket;
  std::string_view instruction = segmentPacket.substr(start + 9, end - 2 - (start + 9));
  if (instruction.empty() || !isBlank(instruction.front())) return segmentPacket;
  while (!instruction.empty() && isBlank(instruction.front())) instruction.remove_prefix(1);
  if (instruction.substr(0, 3) != "end" || instruction.find("?>") != std::string_view::npos) return segmentPacket;
  return segmentPacket.substr(0, end);
}
