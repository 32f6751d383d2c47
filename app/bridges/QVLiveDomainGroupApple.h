#ifndef APP_BRIDGES_QVLIVEDOMAINGROUPAPPLE_H_
#define APP_BRIDGES_QVLIVEDOMAINGROUPAPPLE_H_

class BelongingsRecordApple;
class QVLiveDomainGroup;

// A group of receivers, for the broadcast road. Owns its group: whoever
// asked the domain for it.
class QVLiveDomainGroupApple {
 public:
  explicit QVLiveDomainGroupApple(QVLiveDomainGroup* group) : group_(group) {}
  ~QVLiveDomainGroupApple();
  QVLiveDomainGroupApple(const QVLiveDomainGroupApple&) = delete;
  QVLiveDomainGroupApple& operator=(const QVLiveDomainGroupApple&) = delete;

  bool AddMember(BelongingsRecordApple& peer);
  void RemoveMember(BelongingsRecordApple& peer);
  bool GetCommonProperties(BelongingsRecordApple& out);
  bool SetCommonProperties(BelongingsRecordApple& in);
  QVLiveDomainGroup* GetLiveDomainGroup() const { return group_; }

 private:
  QVLiveDomainGroup* const group_;
};

#endif  // APP_BRIDGES_QVLIVEDOMAINGROUPAPPLE_H_
