#ifndef QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CONTROLCONTENTDESCRIPTION_H_
#define QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CONTROLCONTENTDESCRIPTION_H_

#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/descriptions/MediaContentDescriptionImpl.h"

namespace qvjingle {

// The description of the control content: the reliable channel the peers authenticate and command over.
class ControlContentDescription
    : public MediaContentDescriptionImpl<ControlContentDescription, MEDIA_TYPE_CONTROL> {};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CONTROLCONTENTDESCRIPTION_H_
