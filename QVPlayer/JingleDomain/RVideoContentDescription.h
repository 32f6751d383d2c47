#ifndef QVPLAYER_JINGLEDOMAIN_RVIDEOCONTENTDESCRIPTION_H_
#define QVPLAYER_JINGLEDOMAIN_RVIDEOCONTENTDESCRIPTION_H_

#include "QVPlayer/JingleDomain/ContentTypes.h"
#include "QVPlayer/JingleDomain/MediaContentDescriptionImpl.h"

namespace qvjingle {

// The description of the reliable-video content: pictures over a reliable channel.
class RVideoContentDescription
    : public MediaContentDescriptionImpl<RVideoContentDescription, MEDIA_TYPE_RVIDEO> {};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_RVIDEOCONTENTDESCRIPTION_H_
