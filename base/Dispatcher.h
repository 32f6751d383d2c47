#ifndef BASE_DISPATCHER_H_
#define BASE_DISPATCHER_H_

#include <cstdint>

namespace talk_base {

// Event bits of a descriptor watched by a socket server.
enum DispatcherEvent {
  DE_READ = 0x0001,
  DE_WRITE = 0x0002,
  DE_CONNECT = 0x0004,
  DE_CLOSE = 0x0008,
  DE_ACCEPT = 0x0010,
};

// A descriptor that a socket server's wait loop watches and notifies.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual uint32_t GetRequestedEvents() = 0;
  virtual void OnPreEvent(uint32_t events) = 0;
  virtual void OnEvent(uint32_t events, int error) = 0;
  virtual int GetDescriptor() = 0;
  virtual bool IsDescriptorClosed() = 0;
};

}  // namespace talk_base

#endif  // BASE_DISPATCHER_H_
