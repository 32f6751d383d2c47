#ifndef QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_PVIDEOCONTENTDESCRIPTION_H_
#define QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_PVIDEOCONTENTDESCRIPTION_H_

#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/descriptions/MediaContentDescriptionImpl.h"

namespace qvjingle {

// The description of the pvideo content: an RTP video channel named "pvideo".
class PVideoContentDescription
    : public MediaContentDescriptionImpl<PVideoContentDescription, MEDIA_TYPE_PVIDEO> {};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_PVIDEOCONTENTDESCRIPTION_H_
