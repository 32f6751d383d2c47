#ifndef QVPLAYER_JINGLEDOMAIN_AUDIOCONTENTDESCRIPTION_H_
#define QVPLAYER_JINGLEDOMAIN_AUDIOCONTENTDESCRIPTION_H_

#include "QVPlayer/JingleDomain/ContentTypes.h"
#include "QVPlayer/JingleDomain/MediaContentDescriptionImpl.h"

namespace qvjingle {

// The description of the sound of a call (an RTP content).
class AudioContentDescription
    : public MediaContentDescriptionImpl<AudioContentDescription, MEDIA_TYPE_AUDIO> {};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_AUDIOCONTENTDESCRIPTION_H_
