#ifndef QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_MEDIACONTENTDESCRIPTIONIMPL_H_
#define QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_MEDIACONTENTDESCRIPTIONIMPL_H_

#include <memory>

#include "QVPlayer/JingleDomain/descriptions/MediaContentDescription.h"

namespace qvjingle {

// The copy every concrete description shares: `Derived` names the class
// and its media-type number, so a new kind is one line.
template <class Derived, int kType>
class MediaContentDescriptionImpl : public MediaContentDescription {
 public:
  std::unique_ptr<MediaContentDescription> Copy() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  int type() const override { return kType; }
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_MEDIACONTENTDESCRIPTIONIMPL_H_
