#ifndef QVPLAYER_LANDOMAIN_QVLANUNICASTSTREAM_H_
#define QVPLAYER_LANDOMAIN_QVLANUNICASTSTREAM_H_

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "QVPlayer/QVStream.h"

// One stream of a unicast group: every call is repeated, with the same
// arguments, on each member's stream in member order. There is no multicast
// on the LAN, so each receiver has its own TCP connection behind this.
//
// A member whose stream fails (an error or the end of its stream) leaves
// the list and is closed, and the call goes on with the members after it:
// one receiver that goes away does not end the session for the others. The
// call fails only when no member is left.
//
// Results, counts and read bytes are those of the last member that took the
// call; reads land in the one buffer, so after a read it holds the last
// member's bytes. SetTimeout only records its value: the caller's explicit
// time-outs are passed on to the members.
//
// The stream holds one reference on each member stream and gives it back
// when the member leaves or the stream goes. Calls may come from several
// threads at once (a reader of pace-control words beside the writer).
class QVLanUnicastStream : public QVStream {
 public:
  // Null entries are passed over.
  explicit QVLanUnicastStream(const std::vector<QVStream*>& members);
  ~QVLanUnicastStream() override;

  // Open while a member is left and Close has not been called.
  talk_base::StreamState GetState() const override;
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override;
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written,
                                int* error) override;
  // Closes every member stream; safe from any thread.
  void Close() override;

  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error,
                                          int seconds, int microseconds) override;
  talk_base::StreamResult WriteWithTimeout(const void* data, size_t length, size_t* written,
                                           int* error, int seconds) override;
  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                  int maxTries) override;
  talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written,
                                   int* error) override;

  // How many members the stream still reaches.
  size_t MemberCount() const;

 protected:
  // Told once about each member that failed, before the stream closes it and
  // lets it go.
  virtual void OnMemberDropped(QVStream* /*member*/) {}

 private:
  // The members as they are now, each with a reference of the caller's.
  std::vector<QVStream*> HoldMembers() const;
  static void ReleaseMembers(const std::vector<QVStream*>& members);
  void DropMember(QVStream* member, talk_base::StreamResult result, int error);

  // Runs `call(member, &count, &error)` on each member in order.
  template <class Call>
  talk_base::StreamResult FanOut(size_t* count, int* error, Call call);

  // Guards members_: a member that fails leaves it while other threads walk
  // their own copies.
  mutable std::mutex members_mutex_;
  std::vector<QVStream*> members_;
  std::atomic<bool> closed_{false};
};

#endif  // QVPLAYER_LANDOMAIN_QVLANUNICASTSTREAM_H_
