#ifndef COMMON_QVSOCKET_QVSOCKETDESCRIPTOR_H_
#define COMMON_QVSOCKET_QVSOCKETDESCRIPTOR_H_

#include <mutex>
#include <vector>

// A socket's descriptor, shared by the calls that use it. A close from another
// thread must not release the number while a call still works on it: the
// system would hand the number to the next socket made and that call would act
// on the wrong socket. So a close made while calls are in flight shuts the
// socket down (blocked calls return) and the last of them closes it.
class QVSocketDescriptor {
 public:
  QVSocketDescriptor() = default;
  ~QVSocketDescriptor();
  QVSocketDescriptor(const QVSocketDescriptor&) = delete;
  QVSocketDescriptor& operator=(const QVSocketDescriptor&) = delete;

  // The descriptor, or -1 when there is none.
  int Get() const;
  bool IsOpen() const { return Get() != -1; }

  // Takes ownership of `fd`; a descriptor held so far is closed first.
  void Adopt(int fd);

  // Closes the descriptor, or leaves that to the last call in flight. Returns
  // close's result (errno set on failure); 0 when there is no descriptor or
  // the close is left to a call in flight.
  int Close();

  // Runs `call(fd)` (fd is -1 without a descriptor) with the descriptor kept
  // open until it returns. errno is left as the call set it.
  template <class Call>
  auto Use(Call&& call) -> decltype(call(0)) {
    const int fd = Acquire();
    auto result = call(fd);
    Release();
    return result;
  }

  // Acquire and Release bracket a call that uses the descriptor (see Use).
  int Acquire();
  void Release();

 private:
  mutable std::mutex mutex_;  // guards fd_, users_ and closing_
  int fd_ = -1;
  int users_ = 0;
  std::vector<int> closing_;  // closed descriptors still used by a call
};

#endif  // COMMON_QVSOCKET_QVSOCKETDESCRIPTOR_H_
