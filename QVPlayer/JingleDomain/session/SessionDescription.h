#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_SESSIONDESCRIPTION_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_SESSIONDESCRIPTION_H_

#include <memory>
#include <string>
#include <vector>

namespace cricket {

// What one content of a session carries (a sound, video or data
// description); the session manager's content descriptions derive from it.
class ContentDescription {
 public:
  virtual ~ContentDescription() = default;
};

// One content of a session: its name ("audio", "video", "control", ...),
// the namespace of its description element, and the description itself.
struct ContentInfo {
  std::string name;
  std::string type;
  std::shared_ptr<const ContentDescription> description;
};

// The contents one side offers or accepts, in the order they are written.
class SessionDescription {
 public:
  void AddContent(const std::string& name, const std::string& type,
                  std::shared_ptr<const ContentDescription> description) {
    contents_.push_back(ContentInfo{name, type, std::move(description)});
  }
  const std::vector<ContentInfo>& contents() const { return contents_; }

  const ContentInfo* GetContentByName(const std::string& name) const {
    for (const ContentInfo& content : contents_)
      if (content.name == name) return &content;
    return nullptr;
  }
  const ContentInfo* FirstContentByType(const std::string& type) const {
    for (const ContentInfo& content : contents_)
      if (content.type == type) return &content;
    return nullptr;
  }

 private:
  std::vector<ContentInfo> contents_;
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_SESSIONDESCRIPTION_H_
