/*
 * Turns two registered option sets into encoder parameters. ApplyTo writes the fixed fields first,
 * then lets at most one set overwrite them: the player set when its flags are usable, otherwise
 * the OEM set. One table ties each player key to its flag bit and param field, and both the
 * defaults and the applying loop walk it, so a new row needs no other change here. The constructor
 * registers both sets, and ApplyTo fetches them by the same keys.
 */
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264Configuration.h"

#include "base/LogMessage.h"
#include "common/ConfigException.h"
#include "common/NumBaseException.h"

namespace {

// One option of the player set: its key, its flag bit and the param field it
// overwrites (an int32 or a float field).
struct PlayerOption {
  const char* key;
  uint32_t bit;
  // Exactly one of the two member pointers is set in each row: the code tests intField alone and
  // uses floatField unchecked when intField is null.
  int32_t tX264Param::*intField;
  float tX264Param::*floatField;
};

const PlayerOption kPlayerOptions[] = {
    {"QV_VS_VideoEncoder_Option_RateControl", kX264Flag_RateControl, &tX264Param::rateControl, nullptr},
    {"QV_VS_VideoEncoder_Option_BitRate", kX264Flag_BitRate, &tX264Param::bitRate, nullptr},
    {"QV_VS_VideoEncoder_Option_QP", kX264Flag_QP, &tX264Param::qp, nullptr},
    {"QV_VS_VideoEncoder_Option_ip_factor", kX264Flag_IpFactor, nullptr, &tX264Param::ipFactor},
    {"QV_VS_VideoEncoder_Option_pb_factor", kX264Flag_PbFactor, nullptr, &tX264Param::pbFactor},
    {"QV_VS_VideoEncoder_Option_rf_constant", kX264Flag_RfConstant, nullptr, &tX264Param::rfConstant},
    {"QV_VS_VideoEncoder_Option_vbv_buffer_size", kX264Flag_VbvBufferSize, &tX264Param::vbvBufferSize, nullptr},
    {"QV_VS_VideoEncoder_Option_vbv_max_bitrate", kX264Flag_VbvMaxBitrate, &tX264Param::vbvMaxBitrate, nullptr},
    {"QV_VS_VideoEncoder_Option_intra_refresh", kX264Flag_IntraRefresh, &tX264Param::intraRefresh, nullptr},
    {"QV_VS_VideoEncoder_Option_deblocking", kX264Flag_Deblocking, &tX264Param::deblocking, nullptr},
    {"QV_VS_VideoEncoder_Option_bSliceThread", kX264Flag_SliceThread, &tX264Param::bSliceThread, nullptr},
    {"QV_VS_VideoEncoder_Option_nThread", kX264Flag_Threads, &tX264Param::nThread, nullptr},
    {"QV_VS_VideoEncoder_Option_Tune", kX264Flag_Tune, &tX264Param::tune, nullptr},
    {"QV_VS_VideoEncoder_Option_Speed", kX264Flag_Speed, &tX264Param::speed, nullptr},
    {"QV_VS_VideoEncoder_Option_Profile", kX264Flag_Profile, &tX264Param::profile, nullptr},
};

// Bits that the OEM bit rate switches on besides its own: rate control and
// both VBV fields.
constexpr uint32_t kOemBitRateFlags = kX264Flag_RateControl | kX264Flag_BitRate |
                                      kX264Flag_VbvBufferSize | kX264Flag_VbvMaxBitrate;

// Built during static initialisation. Its constructor walks kPlayerOptions, which holds only
// constants, so the table is ready by then.
VSVideoEncoderx264Configuration g_configuration;

// The entry's value; nil when the set lacks it.
QVObj Entry(const QVObjMap& set, const char* key) {
  const auto found = set.find(key);
  return found == set.end() ? QVObj() : found->second;
}

}  // namespace

VSVideoEncoderx264Configuration::VSVideoEncoderx264Configuration() {
  AddOptionSet(kPlayerSet, PlayerDefaults());
  AddOptionSet(kOemSet, OemDefaults());
}

VSVideoEncoderx264Configuration::~VSVideoEncoderx264Configuration() {
  RemoveOption(kPlayerSet);
  RemoveOption(kOemSet);
}

VSVideoEncoderx264Configuration* VSVideoEncoderx264Configuration::Instance() { return &g_configuration; }

QVObjMap VSVideoEncoderx264Configuration::PlayerDefaults() {
  QVObjMap set;
  // Stored as uint32_t because ReadPlayerFlags accepts only that type and int64; an int32 value
  // would count as no flags.
  set[kFlags] = QVObj(uint32_t{0});
  for (const PlayerOption& option : kPlayerOptions) {
    // The type of the -1 follows the field, since ApplyPlayerSet reads it back with GetInt or
    // GetFloat. The -1 reaches the param only if the flag bit is set while the option is left
    // unchanged.
    set[option.key] = option.intField ? QVObj(int32_t{-1}) : QVObj(-1.0f);
  }
  return set;
}

QVObjMap VSVideoEncoderx264Configuration::OemDefaults() {
  QVObjMap set;
  set[kFlags] = QVObj(uint32_t{0});
  set[kBitRate] = QVObj(int32_t{-1});
  set[kProfile] = QVObj(int32_t{-1});
  return set;
}

void VSVideoEncoderx264Configuration::ApplyTo(tX264Param* param, float rateFactor) const {
  // Written before the sets are read, so an option can replace it and it stands even when reading
  // a set fails.
  param->rfConstant = rateFactor;
  // Unless an option says otherwise the bridge gives each stripe its share
  // of the cores as sliced threads; one thread per stripe left most of the
  // machine idle while a picture was encoded.
  param->nThread = 0;
  param->frameRateDen = 1;
  try {
    const QVObjMap player = GetOptionSet(kPlayerSet);
    uint32_t flags = 0;
    if (ReadPlayerFlags(player, &flags)) {
      param->flags = flags;
      ApplyPlayerSet(player, flags, param);
    } else {
      ApplyOemSet(GetOptionSet(kOemSet), param);
    }
  } catch (const ConfigException&) {
    LOG(LS_ERROR) << "VSVideoEncoderx264Configuration: an option set is missing";
  } catch (const NumBaseException&) {
    LOG(LS_ERROR) << "VSVideoEncoderx264Configuration: an option has the wrong type";
  }
}

bool VSVideoEncoderx264Configuration::ReadPlayerFlags(const QVObjMap& set, uint32_t* flags) {
  const QVObj value = Entry(set, kFlags);
  // A 64-bit value keeps only its low 32 bits: 0x100000001 gives 1, while 0x100000000 gives 0 and
  // so leads to the OEM set.
  if (value.GetType() == QVObj::TYPE_INT64) {
    *flags = static_cast<uint32_t>(value.GetInt64());
  } else if (value.GetType() == QVObj::TYPE_UINT32) {
    *flags = value.GetUInt();
  } else {
    return false;
  }
  return *flags != 0;
}

void VSVideoEncoderx264Configuration::ApplyPlayerSet(const QVObjMap& set, uint32_t flags, tX264Param* param) {
  for (const PlayerOption& option : kPlayerOptions) {
    if ((flags & option.bit) == 0) continue;
    const QVObj value = Entry(set, option.key);
    if (option.intField) {
      param->*option.intField = value.GetInt();
    } else {
      param->*option.floatField = value.GetFloat();
    }
  }
}

void VSVideoEncoderx264Configuration::ApplyOemSet(const QVObjMap& set, tX264Param* param) {
  const uint32_t flags = Entry(set, kFlags).GetUInt();
  // With no flags the param keeps the flags its caller gave it.
  if (flags == 0) return;
  param->flags = flags;
  if (flags & kX264Flag_Profile) param->profile = Entry(set, kProfile).GetInt();
  if (flags & kX264Flag_BitRate) {
    const int32_t bitRate = Entry(set, kBitRate).GetInt();
    // The bit rate decides four fields, so their bits are switched on together. With bitRate 4000
    // and only its own bit set, the buffer size becomes 8000, the maximum 4000, and all four flags
    // are on.
    param->flags |= kOemBitRateFlags;
    param->bitRate = bitRate;
    param->rateControl = kX264RateControl_AverageBitRate;
    param->vbvBufferSize = 2 * bitRate;
    param->vbvMaxBitrate = bitRate;
  }
}
