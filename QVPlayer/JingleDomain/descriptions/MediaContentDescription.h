#ifndef QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_MEDIACONTENTDESCRIPTION_H_
#define QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_MEDIACONTENTDESCRIPTION_H_

#include <cstdint>
#include <memory>

#include "QVPlayer/JingleDomain/session/SessionDescription.h"

namespace qvjingle {

// What one content of a call carries; the concrete class tells the kind
// (its media-type number, see ContentTypes.h). The synchronisation source
// travels only in the Gingle form of sound and video.
//
// Threads: a plain value, used on the signalling thread.
class MediaContentDescription : public cricket::ContentDescription {
 public:
  // A new description of the same concrete class with every field copied.
  virtual std::unique_ptr<MediaContentDescription> Copy() const = 0;
  virtual int type() const = 0;

  uint32_t ssrc() const { return ssrc_; }
  bool ssrc_set() const { return ssrc_set_; }
  void set_ssrc(uint32_t ssrc) {
    ssrc_ = ssrc;
    ssrc_set_ = true;
  }

 private:
  uint32_t ssrc_ = 0;
  bool ssrc_set_ = false;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_MEDIACONTENTDESCRIPTION_H_
