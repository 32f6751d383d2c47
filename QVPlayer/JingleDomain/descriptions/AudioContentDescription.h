#ifndef QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_AUDIOCONTENTDESCRIPTION_H_
#define QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_AUDIOCONTENTDESCRIPTION_H_

#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/descriptions/MediaContentDescriptionImpl.h"

namespace qvjingle {

// The description of the sound of a call (an RTP content).
class AudioContentDescription
    : public MediaContentDescriptionImpl<AudioContentDescription, MEDIA_TYPE_AUDIO> {};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_AUDIOCONTENTDESCRIPTION_H_
