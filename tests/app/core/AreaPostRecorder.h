#ifndef TESTS_APP_CORE_AREAPOSTRECORDER_H_
#define TESTS_APP_CORE_AREAPOSTRECORDER_H_

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/NotificationManager.h"
#include "common/QVObj.h"

// One posting of the mirror area, as the capture's options receive it.
struct PostedArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PostedArea& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
};

inline std::ostream& operator<<(std::ostream& out, const PostedArea& a) {
  return out << "{left " << a.left << ", top " << a.top << ", width " << a.width << ", height "
             << a.height << "}";
}

// Hears the five mirror area options and reads them back as postings; a
// posting is whole only when the five came in their order, the four sizes
// as 32-bit integers and the change flag as true.
class AreaPostRecorder : public QVNotification {
 public:
  explicit AreaPostRecorder(NotificationManager* center) : center_(center) {
    for (const char* name : kNames) center_->AddNotification(name, this);
  }
  ~AreaPostRecorder() override {
    for (const char* name : kNames) center_->RemoveNotification(name, this);
  }
  AreaPostRecorder(const AreaPostRecorder&) = delete;
  AreaPostRecorder& operator=(const AreaPostRecorder&) = delete;

  void OnNotification(const std::string& name, QVObjMap& data) override {
    posts_.emplace_back(name, data["VALUE"]);
  }

  // Every posting so far; false when a posting was not whole.
  bool Read(std::vector<PostedArea>* areas) const {
    areas->clear();
    if (posts_.size() % 5 != 0) return false;
    for (size_t i = 0; i < posts_.size(); i += 5) {
      int values[4] = {};
      for (size_t k = 0; k < 4; ++k) {
        const auto& post = posts_[i + k];
        if (post.first != kNames[k] || post.second.GetType() != QVObj::TYPE_INT32) return false;
        values[k] = post.second.GetInt();
      }
      const auto& change = posts_[i + 4];
      if (change.first != kNames[4] || change.second.GetType() != QVObj::TYPE_BOOL ||
          !change.second.GetBool()) {
        return false;
      }
      areas->push_back({values[0], values[1], values[2], values[3]});
    }
    return true;
  }
  std::vector<PostedArea> Areas() const {
    std::vector<PostedArea> areas;
    if (!Read(&areas)) areas.assign(1, PostedArea{-1, -1, -1, -1});  // shows as a mismatch
    return areas;
  }
  PostedArea Last() const {
    const std::vector<PostedArea> areas = Areas();
    return areas.empty() ? PostedArea{-1, -1, -1, -1} : areas.back();
  }
  void Clear() { posts_.clear(); }

 private:
  static constexpr const char* kNames[5] = {
      "QV_Desktop_MirrorArea_Left", "QV_Desktop_MirrorArea_Top", "QV_Desktop_MirrorArea_Width",
      "QV_Desktop_MirrorArea_Height", "QV_Desktop_MirrorArea_Change"};
  NotificationManager* center_;
  std::vector<std::pair<std::string, QVObj>> posts_;
};

#endif  // TESTS_APP_CORE_AREAPOSTRECORDER_H_
