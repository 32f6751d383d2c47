#ifndef QVPLAYER_LANDOMAIN_QVLANUNICASTSTREAMHUB_H_
#define QVPLAYER_LANDOMAIN_QVLANUNICASTSTREAMHUB_H_

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "QVPlayer/QVStreamHub.h"

class QVLanStreamHub;
class QVLanUnicastStream;
class QVLiveDomainGroup;
class QVStream;

// The streams of one session to a unicast group. It owns the members' hubs
// of the set-up that made it, in member order, and builds for each stream
// type one fan-out stream over the members' streams of that type.
//
// GetStream, ReturnConnectedStream and CloseAll may run on any thread (the
// feature and the services fetch their streams on their own).
class QVLanUnicastStreamHub : public QVStreamHub {
 public:
  // `member_hubs` are the hubs of the members that were set up.
  QVLanUnicastStreamHub(QVLiveDomainGroup* group,
                        std::vector<std::unique_ptr<QVLanStreamHub>> member_hubs);
  // Gives back the fan-out streams, then destroys the members' hubs.
  ~QVLanUnicastStreamHub() override;

  // Hands the hub back to its group.
  void Release() override;
  // The fan-out stream of a type (4096 is audio, 2048 the first video
  // sub-stream), made on first request; null when no member has the type.
  QVStreamRef GetStream(unsigned type) override;
  // The fan-out stream leaves the hub; the members' streams stay in their
  // hubs.
  void ReturnConnectedStream(QVStream* stream) override;
  // Closes every fan-out stream and every stream of the members' hubs.
  void CloseAll() override;

  size_t MemberHubCount() const { return member_hubs_.size(); }

 private:
  static unsigned MapAlias(unsigned type);
  QVLanUnicastStream* NewFanOut(unsigned type) const;

  QVLiveDomainGroup* const group_;  // not owned
  const std::vector<std::unique_ptr<QVLanStreamHub>> member_hubs_;

  std::mutex cache_mutex_;  // guards cache_ between the threads that fetch streams
  std::map<unsigned, QVLanUnicastStream*> cache_;  // the hub holds one reference on each
};

#endif  // QVPLAYER_LANDOMAIN_QVLANUNICASTSTREAMHUB_H_
