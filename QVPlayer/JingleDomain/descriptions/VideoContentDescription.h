#ifndef QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_VIDEOCONTENTDESCRIPTION_H_
#define QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_VIDEOCONTENTDESCRIPTION_H_

#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/descriptions/MediaContentDescriptionImpl.h"

namespace qvjingle {

// The description of the pictures of a call (an RTP content).
class VideoContentDescription
    : public MediaContentDescriptionImpl<VideoContentDescription, MEDIA_TYPE_VIDEO> {};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_VIDEOCONTENTDESCRIPTION_H_
