#ifndef QVPLAYER_QVSTREAMHUB_H_
#define QVPLAYER_QVSTREAMHUB_H_

#include "QVPlayer/QVStreamRef.h"
#include "QVPlayer/QVStreamType.h"

class QVStream;

// The typed streams of one session to one peer or one group. A hub lives from
// the set-up that made it (QVLiveDomain::SetupChannels, OpenHostChannels) to
// Release, which hands it back to its owner.
//
// A hub holds one reference on each of its streams (HoldStream when it takes
// a stream, DropStream when it lets it go) and never deletes a stream
// directly: a stream that a feature or a service still holds through its own
// reference outlives the hub. GetStream hands out a reference of the
// caller's own, taken while the hub still holds the stream, so a stream
// that leaves the hub on another thread meanwhile stays whole for the
// caller.
class QVStreamHub {
 public:
  QVStreamHub() = default;
  QVStreamHub(const QVStreamHub&) = delete;
  QVStreamHub& operator=(const QVStreamHub&) = delete;
  virtual ~QVStreamHub();

  // Hands the hub back: the hub calls its owner's ReleaseStreamHub with
  // itself.
  virtual void Release() = 0;
  // The domain or group that opened the hub; each hub class knows its kind.
  virtual void* GetOwner() const;
  virtual void SetOwner(void* owner);
  // A reference on the hub's stream of that QVStreamType (its aliases
  // mapped first), or none.
  virtual QVStreamRef GetStream(unsigned type) = 0;
  // The stream leaves the hub, which gives up its reference.
  virtual void ReturnConnectedStream(QVStream* stream) = 0;
  // Closes every stream the hub holds; nothing here.
  virtual void CloseAll();

 protected:
  // Takes the hub's reference on a stream it adopts; returns the stream.
  static QVStream* HoldStream(QVStream* stream);
  // Gives the hub's reference back; the stream ends when it was the last.
  static void DropStream(QVStream* stream);

 private:
  void* owner_ = nullptr;  // not owned
};

#endif  // QVPLAYER_QVSTREAMHUB_H_
