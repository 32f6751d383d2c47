#ifndef QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_COMMONCONTENTDESCRIPTION_H_
#define QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_COMMONCONTENTDESCRIPTION_H_

#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/descriptions/MediaContentDescriptionImpl.h"

namespace qvjingle {

// The description of the common content: the call's "data" channel.
class CommonContentDescription
    : public MediaContentDescriptionImpl<CommonContentDescription, MEDIA_TYPE_COMMON> {};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_COMMONCONTENTDESCRIPTION_H_
