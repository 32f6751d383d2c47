/*
 * Turns content descriptions into `description` elements and back. The protocol number picks one
 * of two forms that name the media kind differently: the Gingle form by the element's namespace,
 * the Jingle form by its `media` attribute. Write and the two parsers hold the same namespaces and
 * media words in separate places, so a change on one side has to be made on the other. No state is
 * kept between calls; failure is a null result, with a text in `error` when the caller gave one.
 */
#include "QVPlayer/JingleDomain/descriptions/ContentDescriptionXml.h"

#include <limits>

#include "QVPlayer/JingleDomain/descriptions/AudioContentDescription.h"
#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/descriptions/ControlContentDescription.h"
#include "QVPlayer/JingleDomain/descriptions/PVideoContentDescription.h"
#include "QVPlayer/JingleDomain/descriptions/RVideoContentDescription.h"
#include "QVPlayer/JingleDomain/descriptions/VideoContentDescription.h"
#include "base/xml/XmlElement.h"

namespace qvjingle {

namespace {

constexpr char kDescription[] = "description";
constexpr char kSrcId[] = "src-id";
constexpr char kMedia[] = "media";
// Texts from the peer that go into an error are cut to this length.
constexpr size_t kMaxQuotedBytes = 64;

std::string Quoted(const std::string& text) { return text.substr(0, kMaxQuotedBytes); }

std::unique_ptr<buzz::XmlElement> NewDescription(const char* ns) {
  return std::make_unique<buzz::XmlElement>(buzz::QName(ns, kDescription));
}

// ParseJingle looks the attribute up with this same QName and tells the kinds apart by its value
// alone.
std::unique_ptr<buzz::XmlElement> WithMedia(const char* ns, const char* media) {
  std::unique_ptr<buzz::XmlElement> element = NewDescription(ns);
  element->SetAttr(buzz::QName(kMedia), media);
  return element;
}

// Gingle sound and video carry their ssrc, once one is set; an ssrc of 0
// is written as an empty child.
std::unique_ptr<buzz::XmlElement> GingleMedia(const char* description_ns, const char* ssrc_ns,
                                              const MediaContentDescription& description) {
  std::unique_ptr<buzz::XmlElement> element = NewDescription(description_ns);
  if (description.ssrc_set()) {
    auto* src_id = new buzz::XmlElement(buzz::QName(ssrc_ns, kSrcId));
    // An ssrc of 1234 becomes the text "1234". For 0 the child stays empty, and ReadSsrc turns
    // text without digits back into 0, so a set ssrc of 0 stays distinct from one that was not
    // set.
    if (description.ssrc() != 0) src_id->SetBodyText(std::to_string(description.ssrc()));
    element->AddElement(src_id);
  }
  return element;
}

}  // namespace

std::unique_ptr<buzz::XmlElement> ContentDescriptionXml::Write(
    int protocol, const MediaContentDescription& description, cricket::WriteError* error) {
  const bool gingle = protocol == cricket::PROTOCOL_GINGLE;
  switch (description.type()) {
    case MEDIA_TYPE_AUDIO:
      // Sound uses two namespaces, one for the element and another for its src-id child, while
      // video uses one for both. ParseGingle pairs them the same way; with a mismatch the child
      // would not be found and the ssrc would be dropped without an error.
      return gingle ? GingleMedia(kNsGinglePhone, kNsGingleAudio, description)
                    : WithMedia(kContentTypeRtp, "audio");
    case MEDIA_TYPE_VIDEO:
      return gingle ? GingleMedia(kNsGingleVideo, kNsGingleVideo, description)
                    : WithMedia(kContentTypeRtp, "video");
    // From here on the protocol plays no part: control, rvideo and pvideo get the `media` form
    // under their own content type even when Gingle is asked for.
    case MEDIA_TYPE_CONTROL:
      return WithMedia(kContentTypeDc, "control");
    case MEDIA_TYPE_RVIDEO:
      return WithMedia(kContentTypeRv, "rvideo");
    case MEDIA_TYPE_PVIDEO:
      return WithMedia(kContentTypePv, "pvideo");
    default:
      if (error) error->text = "Unknown content type: " + std::to_string(description.type());
      return nullptr;
  }
}

std::unique_ptr<MediaContentDescription> ContentDescriptionXml::Parse(
    int protocol, const buzz::XmlElement& element, cricket::ParseError* error) {
  return protocol == cricket::PROTOCOL_GINGLE ? ParseGingle(element, error)
                                              : ParseJingle(element, error);
}

// Stops at the first character that is not a digit, so "12ab" gives 12, and "" or "-5" gives 0.
// The range check runs after each digit, which keeps the 64-bit value from overflowing however
// long the text is: 4294967295 passes, 4294967296 returns false and leaves `*ssrc` untouched.
bool ContentDescriptionXml::ReadSsrc(const std::string& text, uint32_t* ssrc) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return false;
  }
  *ssrc = static_cast<uint32_t>(value);
  return true;
}

// The namespace alone selects the class, and with it the namespace in which the src-id child is
// looked up.
std::unique_ptr<MediaContentDescription> ContentDescriptionXml::ParseGingle(
    const buzz::XmlElement& element, cricket::ParseError* error) {
  const std::string& ns = element.Name().Namespace();
  std::unique_ptr<MediaContentDescription> description;
  const char* ssrc_ns = nullptr;
  if (ns == kNsGinglePhone) {
    description = std::make_unique<AudioContentDescription>();
    ssrc_ns = kNsGingleAudio;
  } else if (ns == kNsGingleVideo) {
    description = std::make_unique<VideoContentDescription>();
    ssrc_ns = kNsGingleVideo;
  } else {
    if (error) error->text = "Unknown content type: " + Quoted(ns);
    return nullptr;
  }
  // A src-id that does not fit fails the whole element; the half-built description is freed on
  // return.
  if (!ReadSsrcChild(element, ssrc_ns, description.get(), error)) return nullptr;
  return description;
}

bool ContentDescriptionXml::ReadSsrcChild(const buzz::XmlElement& element, const char* ns,
                                          MediaContentDescription* description,
                                          cricket::ParseError* error) {
  const buzz::XmlElement* src_id = element.FirstNamed(buzz::QName(ns, kSrcId));
  // A missing src-id is not an error: the description is kept and its ssrc_set() stays false.
  if (!src_id) return true;
  const std::string text = src_id->BodyText();
  uint32_t ssrc = 0;
  if (!ReadSsrc(text, &ssrc)) {
    if (error) error->text = "Invalid src-id: " + Quoted(text);
    return false;
  }
  // Also raises the set flag, so an empty src-id child counts as an ssrc of 0 that was given.
  description->set_ssrc(ssrc);
  return true;
}

std::unique_ptr<MediaContentDescription> ContentDescriptionXml::ParseJingle(
    const buzz::XmlElement& element, cricket::ParseError* error) {
  const buzz::QName media_name(kMedia);
  // Tested apart from the value, so that a missing attribute and an empty one give different
  // errors: media="" falls through to "Unknown media".
  if (!element.HasAttr(media_name)) {
    if (error) {
      error->text = "element '" + Quoted(element.Name().Merged()) +
                    "' missing required attribute 'media'";
    }
    return nullptr;
  }
  const std::string& media = element.Attr(media_name);
  // The match is exact and case-sensitive, so "Audio" is unknown. These words are the ones Write
  // puts out. The element's namespace is not consulted here.
  if (media == "audio") return std::make_unique<AudioContentDescription>();
  if (media == "video") return std::make_unique<VideoContentDescription>();
  if (media == "control") return std::make_unique<ControlContentDescription>();
  if (media == "rvideo") return std::make_unique<RVideoContentDescription>();
  if (media == "pvideo") return std::make_unique<PVideoContentDescription>();
  if (error) error->text = "Unknown media: " + Quoted(media);
  return nullptr;
}

}  // namespace qvjingle
