#ifndef QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CALLDESCRIPTIONS_H_
#define QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CALLDESCRIPTIONS_H_

#include <memory>
#include <string>

#include "QVPlayer/JingleDomain/session/SessionDescription.h"

namespace buzz {
class XmlElement;
}

namespace qvjingle {

// The offers and answers of this system's calls, and the lookup of a
// call's contents by media type. The session manager hands them out.
//
// Threads: pure functions, used on the signalling thread.
class CallDescriptions {
 public:
  // control, rvideo, audio, video (only `with_video`), Common, and a
  // Channel Name content called `channel_name` (which may be empty).
  static std::unique_ptr<cricket::SessionDescription> CreateCallOffer(
      bool with_video, const std::string& channel_name);
  // For each media type from audio to common that the offer has, a content
  // of the offer's name and type with a fresh description, in type order.
  static std::unique_ptr<cricket::SessionDescription> CreateAnswer(
      const cricket::SessionDescription* offer);
  // The first content of one of this system's content types whose
  // description is of media type `type`; null when none (or no description).
  static const cricket::ContentInfo* FindContentByType(
      const cricket::SessionDescription* description, int type);
  static const cricket::ContentInfo* FirstAudioContent(const cricket::SessionDescription* d);
  static const cricket::ContentInfo* FirstVideoContent(const cricket::SessionDescription* d);
  static const cricket::ContentInfo* FirstControlContent(const cricket::SessionDescription* d);
  static const cricket::ContentInfo* FirstRVideoContent(const cricket::SessionDescription* d);
  static const cricket::ContentInfo* FirstPVideoContent(const cricket::SessionDescription* d);
  static const cricket::ContentInfo* FirstCommonContent(const cricket::SessionDescription* d);
  // The offer one request `description` element asks for (see the
  // session layer's README for the elements).
  static std::unique_ptr<cricket::SessionDescription> CreateOfferFromRequest(
      const buzz::XmlElement& request);
  // A fresh description of media type `type`; null for an unknown type.
  static std::shared_ptr<const cricket::ContentDescription> NewDescription(int type);
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_DESCRIPTIONS_CALLDESCRIPTIONS_H_
