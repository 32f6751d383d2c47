// The receiving ends on 127.0.0.1, each on a thread of its own:
//
// GateReceiver reads what the streaming gate writes on one video sub-stream
// (8-byte header: length, time stamp, little-endian; then the payload). On
// the first sub-stream it also sends, as a receiver does, one pace word
// (00 00 18 66, "no change") on connecting and one after every picture it
// has taken whole. It stamps the moment each picture's last byte arrived.
//
// H264Receiver reads a plain H.264 byte stream (an anchor's output) to its
// end and stamps the arrival of each picture's first slice.
//
// Both read into one buffer made up front, store stamps into arrays sized
// before the run and, when given a dump file, append the H.264 bytes to it:
// nothing is allocated while pictures arrive.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace qvbench {

class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int Port() const { return m_Port; }
  // The accepted connection, or -1 after `timeoutMs`.
  int Accept(int timeoutMs);

 private:
  int m_Fd = -1;
  int m_Port = 0;
};

class ReceiverBase {
 public:
  static constexpr size_t kReadChunk = 1 << 20;
  static constexpr int kAcceptTimeoutMs = 20000;

  // `dumpPath`: where the H.264 bytes go; empty: nowhere.
  ReceiverBase(int expectedFrames, const std::string& dumpPath);
  virtual ~ReceiverBase();
  ReceiverBase(const ReceiverBase&) = delete;
  ReceiverBase& operator=(const ReceiverBase&) = delete;

  int Port() const { return m_Listener.Port(); }
  void Start();
  // Waits for the thread; the connection ends when the sender closes it.
  void Join();
  // Closes the connection from this side (the sender is done).
  void Shutdown();

  int Frames() const { return m_Frames.load(); }
  // Arrival stamps (NowNs) of the first Frames() pictures.
  const std::vector<int64_t>& Arrivals() const { return m_Arrivals; }
  uint64_t Bytes() const { return m_Bytes; }
  int64_t EndOfStreamNs() const { return m_EndNs; }
  double ThreadCpuSeconds() const { return m_CpuSeconds; }

 protected:
  virtual void Receive(int fd) = 0;
  void Stamp(int64_t when);
  void Dump(const uint8_t* data, size_t length);

  std::vector<uint8_t> m_Buffer;
  uint64_t m_Bytes = 0;

 private:
  void Run();

  LoopbackListener m_Listener;
  int m_Dump = -1;
  std::thread m_Thread;
  std::atomic<int> m_Connection{-1};
  std::vector<int64_t> m_Arrivals;
  std::atomic<int> m_Frames{0};
  int64_t m_EndNs = 0;
  double m_CpuSeconds = 0;
};

class GateReceiver : public ReceiverBase {
 public:
  static constexpr uint32_t kNoChange = 0x66180000u;

  // `paces`: this is the first sub-stream, which carries the pace words.
  GateReceiver(int expectedFrames, bool paces, const std::string& dumpPath, uint32_t firstPaceWord = kNoChange)
      : ReceiverBase(expectedFrames, dumpPath), m_bPaces(paces), m_FirstPaceWord(firstPaceWord) {}

 protected:
  void Receive(int fd) override;

 private:
  bool ReadExact(int fd, uint8_t* into, size_t length);
  bool TakePayload(int fd, size_t length);
  bool SendPaceWord(int fd, uint32_t word) const;

  const bool m_bPaces;
  const uint32_t m_FirstPaceWord;
};

class H264Receiver : public ReceiverBase {
 public:
  H264Receiver(int expectedFrames, const std::string& dumpPath) : ReceiverBase(expectedFrames, dumpPath) {}

 protected:
  void Receive(int fd) override;

 private:
  // Finds start codes across reads: 00 00 01, then a slice header (NAL type
  // 1 or 5) whose first_mb_in_slice is 0 begins a picture.
  void Scan(const uint8_t* data, size_t length, int64_t when);

  int m_Zeros = 0;
  enum { kSeekingStart, kNalHeader, kSliceHeader } m_State = kSeekingStart;
};

}  // namespace qvbench
