/*
 * Repeats each stream call on a list of member streams and merges the outcomes into one result.
 * Every read and write passes a small lambda to FanOut, which walks a referenced copy of the list,
 * so the mutex is not held while a member blocks on the network. Failed members are taken out
 * through DropMember during the walk. Close works on such a copy too and can therefore reach the
 * members while another thread is still inside a read or write.
 */
#include "QVPlayer/LanDomain/QVLanUnicastStream.h"

#include <algorithm>

#include "base/LogMessage.h"

using talk_base::StreamResult;

namespace {

void SetCount(size_t* count, size_t value) {
  if (count) *count = value;
}

// Other results, such as SR_BLOCK on a time-out, leave the member in the list and count as having
// taken the call.
bool MemberIsGone(StreamResult result) {
  return result == talk_base::SR_ERROR || result == talk_base::SR_EOS;
}

}  // namespace

QVLanUnicastStream::QVLanUnicastStream(const std::vector<QVStream*>& members) {
  for (QVStream* member : members) {
    if (!member) continue;
    member->AddRef();
    members_.push_back(member);
  }
}

QVLanUnicastStream::~QVLanUnicastStream() { ReleaseMembers(members_); }

// The references are added under the same lock that guards the list, so no member can be released
// between the copy and its AddRef. Each call has to be paired with ReleaseMembers on the returned
// copy.
std::vector<QVStream*> QVLanUnicastStream::HoldMembers() const {
  std::lock_guard<std::mutex> lock(members_mutex_);
  for (QVStream* member : members_) member->AddRef();
  return members_;
}

void QVLanUnicastStream::ReleaseMembers(const std::vector<QVStream*>& members) {
  for (QVStream* member : members) member->Release();
}

size_t QVLanUnicastStream::MemberCount() const {
  std::lock_guard<std::mutex> lock(members_mutex_);
  return members_.size();
}

void QVLanUnicastStream::DropMember(QVStream* member, StreamResult result, int error) {
  {
    std::lock_guard<std::mutex> lock(members_mutex_);
    auto found = std::find(members_.begin(), members_.end(), member);
    // Another thread's call may have dropped it first.
    if (found == members_.end()) return;
    members_.erase(found);
  }
  LOG_TAG(LS_WARNING, "QVLanUnicastStream")
      << "member stream " << (result == talk_base::SR_EOS ? "ended" : "failed")
      << ", error: " << error << " - the others go on without it";
  // Called without the mutex, so an override may use this stream's own methods, and before Close,
  // while the member is still referenced.
  OnMemberDropped(member);
  member->Close();
  member->Release();  // the list's reference; the caller's copy still holds one
}

// With results error, success, end of stream, the caller gets the second member's success and
// count, and *error is left untouched. If every member fails, the last failure's result and error
// are returned with a count of 0. An empty list gives SR_ERROR with error 0.
template <class Call>
StreamResult QVLanUnicastStream::FanOut(size_t* count, int* error, Call call) {
  const std::vector<QVStream*> members = HoldMembers();
  StreamResult result = talk_base::SR_ERROR;
  size_t last_count = 0;
  int last_error = 0;
  bool taken = false;
  for (QVStream* member : members) {
    size_t member_count = 0;
    int member_error = 0;
    const StreamResult member_result = call(member, &member_count, &member_error);
    if (MemberIsGone(member_result)) {
      DropMember(member, member_result, member_error);
      if (!taken) {
        result = member_result;
        last_error = member_error;
      }
      continue;
    }
    taken = true;
    result = member_result;
    last_count = member_count;
  }
  ReleaseMembers(members);
  SetCount(count, last_count);
  if (!taken && error) *error = last_error;
  return result;
}

talk_base::StreamState QVLanUnicastStream::GetState() const {
  // Close leaves the members in the list, so their number alone would still report an open stream.
  if (closed_.load()) return talk_base::SS_CLOSED;
  return MemberCount() > 0 ? talk_base::SS_OPEN : talk_base::SS_CLOSED;
}

StreamResult QVLanUnicastStream::Read(void* buffer, size_t length, size_t* read, int* error) {
  return FanOut(read, error, [&](QVStream* member, size_t* count, int* member_error) {
    return member->Read(buffer, length, count, member_error);
  });
}

StreamResult QVLanUnicastStream::Write(const void* data, size_t length, size_t* written,
                                       int* error) {
  return FanOut(written, error, [&](QVStream* member, size_t* count, int* member_error) {
    return member->Write(data, length, count, member_error);
  });
}

void QVLanUnicastStream::Close() {
  // Set before the members are closed, so a thread woken by a member's close already sees
  // SS_CLOSED.
  closed_.store(true);
  const std::vector<QVStream*> members = HoldMembers();
  for (QVStream* member : members) member->Close();
  ReleaseMembers(members);
}

StreamResult QVLanUnicastStream::ReadWithTimeout(void* buffer, size_t length, size_t* read,
                                                 int* error, int seconds, int microseconds) {
  return FanOut(read, error, [&](QVStream* member, size_t* count, int* member_error) {
    return member->ReadWithTimeout(buffer, length, count, member_error, seconds, microseconds);
  });
}

StreamResult QVLanUnicastStream::WriteWithTimeout(const void* data, size_t length,
                                                  size_t* written, int* error, int seconds) {
  return FanOut(written, error, [&](QVStream* member, size_t* count, int* member_error) {
    return member->WriteWithTimeout(data, length, count, member_error, seconds);
  });
}

StreamResult QVLanUnicastStream::ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                         int maxTries) {
  return FanOut(read, error, [&](QVStream* member, size_t* count, int* member_error) {
    return member->ReadAll(buffer, length, count, member_error, maxTries);
  });
}

// Each member is given the whole data before the next one starts, so a slow receiver delays those
// after it.
StreamResult QVLanUnicastStream::WriteAll(const void* data, size_t length, size_t* written,
                                          int* error) {
  return FanOut(written, error, [&](QVStream* member, size_t* count, int* member_error) {
    return member->WriteAll(data, length, count, member_error);
  });
}
