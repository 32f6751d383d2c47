#ifndef QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CONTENTTYPES_H_
#define QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CONTENTTYPES_H_

// The scheme and host of the published Gingle session namespaces. Every
// Gingle namespace below is built on it, so that both peers agree.
#define QV_GINGLE_NAMESPACE_BASE "http://www.google.com"

namespace qvjingle {

inline constexpr char kGingleNamespaceBase[] = QV_GINGLE_NAMESPACE_BASE;

// Content types: the strings a session's contents are registered and
// routed under.
inline constexpr char kContentTypeCommon[] = "Common session";
inline constexpr char kContentTypeRtp[] = "urn:xmpp:jingle:apps:rtp:1";
inline constexpr char kContentTypeDc[] = QV_GINGLE_NAMESPACE_BASE "/session/dc";
inline constexpr char kContentTypeRv[] = QV_GINGLE_NAMESPACE_BASE "/session/rv";
inline constexpr char kContentTypePv[] = QV_GINGLE_NAMESPACE_BASE "/session/pv";
// Offers carry it, but no client is registered for it.
inline constexpr char kContentTypeChannelName[] = "Channel Name";

// Gingle description namespaces of sound and video.
inline constexpr char kNsGinglePhone[] = QV_GINGLE_NAMESPACE_BASE "/session/phone";
inline constexpr char kNsGingleAudio[] = QV_GINGLE_NAMESPACE_BASE "/session/audio";
inline constexpr char kNsGingleVideo[] = QV_GINGLE_NAMESPACE_BASE "/session/video";

// The media-type numbers of the content descriptions.
enum MediaType {
  MEDIA_TYPE_AUDIO = 0,
  MEDIA_TYPE_VIDEO = 1,
  MEDIA_TYPE_CONTROL = 2,
  MEDIA_TYPE_RVIDEO = 3,
  MEDIA_TYPE_PVIDEO = 4,
  MEDIA_TYPE_COMMON = 5,
  MEDIA_TYPE_CHANNEL_NAME = 6,
};

// Content names in offers.
inline constexpr char kContentNameAudio[] = "audio";
inline constexpr char kContentNameVideo[] = "video";
inline constexpr char kContentNameControl[] = "control";
inline constexpr char kContentNameRVideo[] = "rvideo";
inline constexpr char kContentNamePVideo[] = "pvideo";
inline constexpr char kContentNameCommon[] = "Common";

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CONTENTTYPES_H_
