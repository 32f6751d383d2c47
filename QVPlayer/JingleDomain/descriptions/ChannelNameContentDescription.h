#ifndef QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CHANNELNAMECONTENTDESCRIPTION_H_
#define QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CHANNELNAMECONTENTDESCRIPTION_H_

#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/descriptions/MediaContentDescriptionImpl.h"

namespace qvjingle {

// The description of a named channel of the call; the content's name is the channel's.
class ChannelNameContentDescription
    : public MediaContentDescriptionImpl<ChannelNameContentDescription, MEDIA_TYPE_CHANNEL_NAME> {};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CHANNELNAMECONTENTDESCRIPTION_H_
