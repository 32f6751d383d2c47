#ifndef QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_RVIDEOCONTENTDESCRIPTION_H_
#define QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_RVIDEOCONTENTDESCRIPTION_H_

#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/descriptions/MediaContentDescriptionImpl.h"

namespace qvjingle {

// The description of the reliable-video content: pictures over a reliable channel.
class RVideoContentDescription
    : public MediaContentDescriptionImpl<RVideoContentDescription, MEDIA_TYPE_RVIDEO> {};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_RVIDEOCONTENTDESCRIPTION_H_
