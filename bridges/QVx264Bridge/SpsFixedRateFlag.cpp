/*
 * Clears a single bit inside an H.264 sequence parameter set and leaves its other fields as they
 * are. Clear unescapes the payload into m_Rbsp, FlagPosition walks the fields to find the bit's
 * offset, and the edited payload is escaped again on its way out. Most fields vary in length or
 * presence, so those ahead of the flag have to be read in stream order even when their values are
 * dropped. A failed reader gives zeros, so the walk may run on and test for failure late.
 */
#include "bridges/QVx264Bridge/SpsFixedRateFlag.h"

#include "bridges/QVx264Bridge/RbspBitReader.h"

namespace {

constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalTypeSps = 7;
constexpr uint8_t kEmulationPrevention = 0x03;
constexpr uint32_t kExtendedSar = 255;

// The profiles whose sequence parameter sets carry the chroma format, the
// bit depths and the scaling matrices (H.264 7.3.2.1.1).
bool HasChromaFormat(uint32_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

// Appends `rbsp` with a 0x03 before every byte of 0 to 3 that follows two
// zero bytes.
void AppendEscaped(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>* out) {
  int zeros = 0;
  for (uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= kEmulationPrevention) {
      // The count restarts at the inserted byte, and the byte pushed next counts anew: 00 00 00
      // goes out as 00 00 03 00 with one zero counted.
      out->push_back(kEmulationPrevention);
      zeros = 0;
    }
    out->push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
}

void SkipScalingList(int size, RbspBitReader* reader) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && !reader->failed(); ++j) {
    // A next of 0 ends the coded deltas, and the remaining entries repeat last without reading a
    // bit. A first delta of -8 does so at once: (8 - 8 + 256) % 256 = 0.
    if (next != 0) next = (last + reader->SignedExpGolomb() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

}  // namespace

bool SpsFixedRateFlag::Clear(const uint8_t* nal, size_t size, std::vector<uint8_t>* out) {
  long flag = -1;
  if (size >= 2 && (nal[0] & kNalTypeMask) == kNalTypeSps) {
    // The header byte stays out of m_Rbsp, so the flag's offset counts from the profile byte; the
    // header is put back below.
    Unescape(nal + 1, size - 1);
    flag = FlagPosition(m_Rbsp);
  }
  if (flag < 0) {
    out->insert(out->end(), nal, nal + size);
    return false;
  }
  // Bit 0 is the top bit of byte 0. Offset 83 means byte 10, bit 3: 0x80 >> 3 is 0x10, so the mask
  // is 0xEF.
  m_Rbsp[static_cast<size_t>(flag) / 8] &= static_cast<uint8_t>(~(0x80u >> (flag % 8)));
  out->push_back(nal[0]);
  AppendEscaped(m_Rbsp, out);
  return true;
}

void SpsFixedRateFlag::Unescape(const uint8_t* data, size_t size) {
  m_Rbsp.clear();
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == kEmulationPrevention) {
      // Restarting the count lets 00 00 03 00 00 03 lose both of its 03 bytes.
      zeros = 0;
      continue;
    }
    m_Rbsp.push_back(data[i]);
    zeros = data[i] == 0 ? zeros + 1 : 0;
  }
}

long SpsFixedRateFlag::FlagPosition(const std::vector<uint8_t>& rbsp) {
  RbspBitReader reader(rbsp.data(), rbsp.size());
  const uint32_t profile = reader.Bits(8);
  reader.Bits(8);  // constraint flags
  reader.Bits(8);  // level
  reader.UnsignedExpGolomb();  // seq_parameter_set_id
  // Reading these fields for a profile that lacks them, or missing them for one that has them,
  // would shift every later field.
  if (HasChromaFormat(profile)) {
    const uint32_t chromaFormat = reader.UnsignedExpGolomb();
    if (chromaFormat == 3) reader.Flag();  // separate_colour_plane_flag
    reader.UnsignedExpGolomb();            // bit depths
    reader.UnsignedExpGolomb();
    reader.Flag();  // qpprime_y_zero_transform_bypass_flag
    if (reader.Flag()) SkipScalingLists(static_cast<int>(chromaFormat), &reader);
  }
  reader.UnsignedExpGolomb();  // log2_max_frame_num_minus4
  SkipPictureOrderCount(&reader);
  reader.UnsignedExpGolomb();  // max_num_ref_frames
  reader.Flag();               // gaps_in_frame_num_value_allowed_flag
  reader.UnsignedExpGolomb();  // picture width and height
  reader.UnsignedExpGolomb();
  if (!reader.Flag()) reader.Flag();  // frame_mbs_only_flag, mb_adaptive_frame_field_flag
  reader.Flag();                      // direct_8x8_inference_flag
  if (reader.Flag()) {                // frame cropping
    for (int edge = 0; edge < 4; ++edge) reader.UnsignedExpGolomb();
  }
  if (!reader.Flag() || !ReadVuiToTiming(&reader)) return -1;
  // Taken before the flag is read. The read that follows proves that the bit lies within the
  // payload, which Clear relies on when it indexes m_Rbsp.
  const size_t position = reader.position();
  reader.Flag();
  return reader.failed() ? -1 : static_cast<long>(position);
}

void SpsFixedRateFlag::SkipScalingLists(int chromaFormat, RbspBitReader* reader) {
  const int lists = chromaFormat != 3 ? 8 : 12;
  for (int i = 0; i < lists && !reader->failed(); ++i) {
    // The first six lists are for 4x4 blocks (16 entries), the later ones for 8x8 (64). An absent
    // list takes up its flag bit only.
    if (reader->Flag()) SkipScalingList(i < 6 ? 16 : 64, reader);
  }
}

void SpsFixedRateFlag::SkipPictureOrderCount(RbspBitReader* reader) {
  const uint32_t type = reader->UnsignedExpGolomb();
  if (type == 0) {
    reader->UnsignedExpGolomb();  // log2_max_pic_order_cnt_lsb_minus4
  } else if (type == 1) {
    reader->Flag();  // delta_pic_order_always_zero_flag
    reader->SignedExpGolomb();
    reader->SignedExpGolomb();
    const uint32_t cycle = reader->UnsignedExpGolomb();
    // The cycle length comes from the stream, so the failure test ends the loop as soon as the
    // payload runs out. Types other than 0 and 1 have no further fields here.
    for (uint32_t i = 0; i < cycle && !reader->failed(); ++i) reader->SignedExpGolomb();
  }
}

bool SpsFixedRateFlag::ReadVuiToTiming(RbspBitReader* reader) {
  // The 8-bit code is read only when its flag is set, and only the extended code is followed by an
  // explicit width and height.
  if (reader->Flag() && reader->Bits(8) == kExtendedSar) {  // aspect ratio
    reader->Bits(16);
    reader->Bits(16);
  }
  if (reader->Flag()) reader->Flag();  // overscan
  if (reader->Flag()) {                // video signal type
    reader->Bits(3);
    reader->Flag();
    if (reader->Flag()) reader->Bits(24);  // colour description
  }
  if (reader->Flag()) {  // chroma sample locations
    reader->UnsignedExpGolomb();
    reader->UnsignedExpGolomb();
  }
  if (!reader->Flag()) return false;  // timing_info_present_flag
  reader->Bits(32);                   // num_units_in_tick
  reader->Bits(32);                   // time_scale
  return !reader->failed();
}
