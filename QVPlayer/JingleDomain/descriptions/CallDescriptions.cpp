/*
 * Builds the session descriptions of a call and finds contents in them by media type. An offer
 * comes either from the fixed set in CreateCallOffer or from the XML element given to
 * CreateOfferFromRequest; CreateAnswer then picks from an offer with FindContentByType.
 * NewDescription is the one place where a media type becomes a description object, so a new type
 * needs its case there, and its content type must be in IsCallContentType or the finders will pass
 * over it.
 */
#include "QVPlayer/JingleDomain/descriptions/CallDescriptions.h"

#include "QVPlayer/JingleDomain/descriptions/AudioContentDescription.h"
#include "QVPlayer/JingleDomain/descriptions/ChannelNameContentDescription.h"
#include "QVPlayer/JingleDomain/descriptions/CommonContentDescription.h"
#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/descriptions/ControlContentDescription.h"
#include "QVPlayer/JingleDomain/descriptions/PVideoContentDescription.h"
#include "QVPlayer/JingleDomain/descriptions/RVideoContentDescription.h"
#include "QVPlayer/JingleDomain/descriptions/VideoContentDescription.h"
#include "base/xml/XmlElement.h"

namespace qvjingle {

namespace {

// Compares the text, not pointers, since one side is a std::string.
bool IsCallContentType(const std::string& type) {
  for (const char* known : {kContentTypeRtp, kContentTypeRv, kContentTypePv, kContentTypeDc,
                            kContentTypeCommon, kContentTypeChannelName}) {
    if (type == known) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<const cricket::ContentDescription> CallDescriptions::NewDescription(int type) {
  switch (type) {
    case MEDIA_TYPE_AUDIO: return std::make_shared<AudioContentDescription>();
    case MEDIA_TYPE_VIDEO: return std::make_shared<VideoContentDescription>();
    case MEDIA_TYPE_CONTROL: return std::make_shared<ControlContentDescription>();
    case MEDIA_TYPE_RVIDEO: return std::make_shared<RVideoContentDescription>();
    case MEDIA_TYPE_PVIDEO: return std::make_shared<PVideoContentDescription>();
    case MEDIA_TYPE_COMMON: return std::make_shared<CommonContentDescription>();
    case MEDIA_TYPE_CHANNEL_NAME: return std::make_shared<ChannelNameContentDescription>();
    // An unknown type gives null rather than an empty description.
    default: return nullptr;
  }
}

std::unique_ptr<cricket::SessionDescription> CallDescriptions::CreateCallOffer(
    bool with_video, const std::string& channel_name) {
  auto offer = std::make_unique<cricket::SessionDescription>();
  offer->AddContent(kContentNameControl, kContentTypeDc, NewDescription(MEDIA_TYPE_CONTROL));
  offer->AddContent(kContentNameRVideo, kContentTypeRv, NewDescription(MEDIA_TYPE_RVIDEO));
  offer->AddContent(kContentNameAudio, kContentTypeRtp, NewDescription(MEDIA_TYPE_AUDIO));
  if (with_video)
    offer->AddContent(kContentNameVideo, kContentTypeRtp, NewDescription(MEDIA_TYPE_VIDEO));
  offer->AddContent(kContentNameCommon, kContentTypeCommon, NewDescription(MEDIA_TYPE_COMMON));
  // The channel's name travels as the content's own name; the description object is made without
  // it.
  offer->AddContent(channel_name, kContentTypeChannelName,
                    NewDescription(MEDIA_TYPE_CHANNEL_NAME));
  return offer;
}

// Answers with the first offered content of each media type in the loop's range, so a second one
// of the same type gets no answer. Name and type are copied from the offer so that both sides
// match, while the description is a fresh one. A null offer gives an empty answer, as the finder
// returns null for it.
std::unique_ptr<cricket::SessionDescription> CallDescriptions::CreateAnswer(
    const cricket::SessionDescription* offer) {
  auto answer = std::make_unique<cricket::SessionDescription>();
  // Relies on the numeric order of the media types: one numbered outside this range is not
  // answered, and the answer's contents follow that order, not the offer's.
  for (int type = MEDIA_TYPE_AUDIO; type <= MEDIA_TYPE_COMMON; ++type) {
    const cricket::ContentInfo* offered = FindContentByType(offer, type);
    if (offered) answer->AddContent(offered->name, offered->type, NewDescription(type));
  }
  return answer;
}

// The result points into the description, so it must not be used after the description is gone or
// its contents change.
const cricket::ContentInfo* CallDescriptions::FindContentByType(
    const cricket::SessionDescription* description, int type) {
  if (!description) return nullptr;
  for (const cricket::ContentInfo& content : description->contents()) {
    if (!IsCallContentType(content.type)) continue;
    // Gives null for a missing description or one of another class, which the test below then
    // skips.
    const auto* media = dynamic_cast<const MediaContentDescription*>(content.description.get());
    // Sound and video share kContentTypeRtp, so the content type alone cannot tell them apart; the
    // description's media type does.
    if (media && media->type() == type) return &content;
  }
  return nullptr;
}

const cricket::ContentInfo* CallDescriptions::FirstAudioContent(
    const cricket::SessionDescription* d) {
  return FindContentByType(d, MEDIA_TYPE_AUDIO);
}
const cricket::ContentInfo* CallDescriptions::FirstVideoContent(
    const cricket::SessionDescription* d) {
  return FindContentByType(d, MEDIA_TYPE_VIDEO);
}
const cricket::ContentInfo* CallDescriptions::FirstControlContent(
    const cricket::SessionDescription* d) {
  return FindContentByType(d, MEDIA_TYPE_CONTROL);
}
const cricket::ContentInfo* CallDescriptions::FirstRVideoContent(
    const cricket::SessionDescription* d) {
  return FindContentByType(d, MEDIA_TYPE_RVIDEO);
}
const cricket::ContentInfo* CallDescriptions::FirstPVideoContent(
    const cricket::SessionDescription* d) {
  return FindContentByType(d, MEDIA_TYPE_PVIDEO);
}
const cricket::ContentInfo* CallDescriptions::FirstCommonContent(
    const cricket::SessionDescription* d) {
  return FindContentByType(d, MEDIA_TYPE_COMMON);
}

// Maps one description element to contents by its namespace. An element of another name or an
// unknown namespace gives an empty offer, not null, so callers must look at the contents to see
// whether anything was recognised.
std::unique_ptr<cricket::SessionDescription> CallDescriptions::CreateOfferFromRequest(
    const buzz::XmlElement& request) {
  auto offer = std::make_unique<cricket::SessionDescription>();
  if (request.Name().LocalPart() != "description") return offer;
  const std::string& ns = request.Name().Namespace();
  if (ns == kContentTypeDc) {
    offer->AddContent(kContentNameControl, kContentTypeDc, NewDescription(MEDIA_TYPE_CONTROL));
  } else if (ns == kContentTypeRv) {
    offer->AddContent(kContentNameRVideo, kContentTypeRv, NewDescription(MEDIA_TYPE_RVIDEO));
  } else if (ns == kContentTypePv) {
    offer->AddContent(kContentNamePVideo, kContentTypePv, NewDescription(MEDIA_TYPE_PVIDEO));
  } else if (ns == kContentTypeRtp) {
    // The attributes' presence decides, not their values: an element with both rtp and video_rtp
    // yields a sound and a video content, in the order of the attributes, and one with neither
    // yields nothing.
    for (const buzz::XmlAttr& attr : request.Attrs()) {
      if (attr.name.LocalPart() == "rtp") {
        offer->AddContent(kContentNameAudio, kContentTypeRtp, NewDescription(MEDIA_TYPE_AUDIO));
      } else if (attr.name.LocalPart() == "video_rtp") {
        offer->AddContent(kContentNameVideo, kContentTypeRtp, NewDescription(MEDIA_TYPE_VIDEO));
      }
    }
  } else if (ns == kContentTypeCommon) {
    offer->AddContent(kContentNameCommon, kContentTypeCommon, NewDescription(MEDIA_TYPE_COMMON));
    // Without a child the channel has no name, so no Channel Name content.
    if (const buzz::XmlElement* channel = request.FirstElement()) {
      // The first child's tag name is the channel's name; further children are not read.
      offer->AddContent(channel->Name().LocalPart(), kContentTypeChannelName,
                        NewDescription(MEDIA_TYPE_CHANNEL_NAME));
    }
  }
  return offer;
}

}  // namespace qvjingle
