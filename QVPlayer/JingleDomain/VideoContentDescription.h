#ifndef QVPLAYER_JINGLEDOMAIN_VIDEOCONTENTDESCRIPTION_H_
#define QVPLAYER_JINGLEDOMAIN_VIDEOCONTENTDESCRIPTION_H_

#include "QVPlayer/JingleDomain/ContentTypes.h"
#include "QVPlayer/JingleDomain/MediaContentDescriptionImpl.h"

namespace qvjingle {

// The description of the pictures of a call (an RTP content).
class VideoContentDescription
    : public MediaContentDescriptionImpl<VideoContentDescription, MEDIA_TYPE_VIDEO> {};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_VIDEOCONTENTDESCRIPTION_H_
