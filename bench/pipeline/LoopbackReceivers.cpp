/*
 * Accepts one loopback connection per receiver and records when each picture arrives. The listener
 * is bound in the constructor, so the port is known and senders can connect before the thread
 * accepts. Start launches Run, which accepts, hands the socket to the subclass's Receive and notes
 * the end time and the thread's CPU time. Stamp publishes the picture count atomically for readers
 * during the run; the byte count, end time and CPU time are plain fields, to be read after Join.
 */
#include "bench/pipeline/LoopbackReceivers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "bench/pipeline/ProcessProbe.h"

namespace qvbench {

namespace {

constexpr int kFrameHeaderSize = 8;

}  // namespace

LoopbackListener::LoopbackListener() {
  m_Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the system picks a free one and getsockname reads it back. On
  // failure m_Port stays 0.
  if (bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(m_Fd, 4) != 0) return;
  socklen_t length = sizeof(address);
  getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &length);
  m_Port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (m_Fd >= 0) close(m_Fd);
}

int LoopbackListener::Accept(int timeoutMs) {
  pollfd waiting{m_Fd, POLLIN, 0};
  // A timeout gives 0 and an error gives -1; both end as "no connection".
  if (poll(&waiting, 1, timeoutMs) != 1) return -1;
  return accept4(m_Fd, nullptr, nullptr, SOCK_CLOEXEC);
}

ReceiverBase::ReceiverBase(int expectedFrames, const std::string& dumpPath)
    : m_Buffer(kReadChunk), m_Arrivals(static_cast<size_t>(expectedFrames) + 16, 0) {
  if (!dumpPath.empty()) m_Dump = open(dumpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

ReceiverBase::~ReceiverBase() {
  Shutdown();
  Join();
  if (m_Dump >= 0) close(m_Dump);
}

void ReceiverBase::Dump(const uint8_t* data, size_t length) {
  while (m_Dump >= 0 && length > 0) {
    const ssize_t written = write(m_Dump, data, length);
    if (written < 0 && errno == EINTR) continue;
    // A failed dump write drops the rest of this block but does not stop the reception.
    if (written <= 0) return;
    data += written;
    length -= static_cast<size_t>(written);
  }
}

void ReceiverBase::Start() { m_Thread = std::thread([this] { Run(); }); }

void ReceiverBase::Join() {
  if (m_Thread.joinable()) m_Thread.join();
}

// shutdown wakes a recv blocked on the receiver's thread, while Run keeps ownership of the
// descriptor and closes it. Without a current connection this does nothing.
void ReceiverBase::Shutdown() {
  const int fd = m_Connection.load();
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void ReceiverBase::Run() {
  const int fd = m_Listener.Accept(kAcceptTimeoutMs);
  if (fd >= 0) {
    m_Connection = fd;
    Receive(fd);
    m_EndNs = NowNs();
    // Cleared before the close, so that Shutdown does not pick up a descriptor number that is
    // already free.
    m_Connection = -1;
    close(fd);
  }
  // Read on this thread as its last act, so it covers all of the reception. The qualified name is
  // needed because the member of the same name hides the function.
  m_CpuSeconds = qvbench::ThreadCpuSeconds();
}

void ReceiverBase::Stamp(int64_t when) {
  const int index = m_Frames.load(std::memory_order_relaxed);
  if (static_cast<size_t>(index) < m_Arrivals.size()) m_Arrivals[static_cast<size_t>(index)] = when;
  // The release store comes after the stamp is written, so a thread that sees n pictures also sees
  // their stamps. Only the receiver's thread writes the count, which is why the load above can be
  // relaxed. Pictures beyond the array are counted without a stamp.
  m_Frames.store(index + 1, std::memory_order_release);
}

// ---------------------------------------------------------------- gate

bool GateReceiver::SendPaceWord(int fd, uint32_t word) const {
  if (!m_bPaces) return true;
  // The gate reads the word in the sender's order, little-endian.
  const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                            static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  // MSG_NOSIGNAL turns a closed connection into a false result instead of a SIGPIPE that would end
  // the process.
  return send(fd, bytes, sizeof(bytes), MSG_NOSIGNAL) == sizeof(bytes);
}

bool GateReceiver::ReadExact(int fd, uint8_t* into, size_t length) {
  while (length > 0) {
    const ssize_t got = recv(fd, into, length, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the sender's orderly end; an end in the middle of a block also gives false.
    if (got <= 0) return false;
    into += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

bool GateReceiver::TakePayload(int fd, size_t length) {
  while (length > 0) {
    // Large payloads pass through the fixed buffer in parts: 2.5 MiB is read as 1, 1 and 0.5 MiB.
    const size_t part = length < m_Buffer.size() ? length : m_Buffer.size();
    if (!ReadExact(fd, m_Buffer.data(), part)) return false;
    Dump(m_Buffer.data(), part);
    m_Bytes += part;  // the H.264 bytes only, as an anchor's stream counts
    length -= part;
  }
  return true;
}

void GateReceiver::Receive(int fd) {
  if (!SendPaceWord(fd, m_FirstPaceWord)) return;
  uint8_t header[kFrameHeaderSize];
  while (ReadExact(fd, header, sizeof(header))) {
    // Bytes 10 27 00 00 give 10000. The last byte is cast first because shifting it by 24 as an
    // int could reach the sign bit. The header's other four bytes are read but not used.
    const uint32_t length = header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24;
    if (!TakePayload(fd, length)) return;
    // Stamped before the pace word goes out, so the time of that send is not counted in the
    // arrival.
    Stamp(NowNs());
    if (!SendPaceWord(fd, kNoChange)) return;
  }
}

// ---------------------------------------------------------------- H.264

void H264Receiver::Receive(int fd) {
  for (;;) {
    const ssize_t got = recv(fd, m_Buffer.data(), m_Buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    m_Bytes += static_cast<uint64_t>(got);
    // The clock is read once per recv, before scanning and dumping, so pictures that begin in the
    // same block share a stamp.
    Scan(m_Buffer.data(), static_cast<size_t>(got), NowNs());
    Dump(m_Buffer.data(), static_cast<size_t>(got));
  }
}

// Walks the stream byte by byte; m_State and m_Zeros are members, so a start code split between
// two reads is still found. For 00 00 01 65 88, the 01 after two zeros announces a NAL header, 65
// has type 5 (a slice), and 88 has its top bit set, so a picture is stamped. Further slices of
// that picture start with a 0 bit and are not counted.
void H264Receiver::Scan(const uint8_t* data, size_t length, int64_t when) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    if (m_State == kNalHeader) {
      const int type = byte & 0x1F;
      m_State = (type == 1 || type == 5) ? kSliceHeader : kSeekingStart;
      m_Zeros = byte == 0 ? 1 : 0;
      continue;
    }
    if (m_State == kSliceHeader) {
      // first_mb_in_slice is ue(v): a leading 1 bit means 0.
      if (byte & 0x80) Stamp(when);
      // No `continue` here: this byte may itself be the first zero of a start code and must be
      // counted below.
      m_State = kSeekingStart;
    }
    if (byte == 0) {
      ++m_Zeros;
    } else {
      // Two or more zeros are accepted, so the four-byte form 00 00 00 01 matches as well.
      if (byte == 1 && m_Zeros >= 2) m_State = kNalHeader;
      m_Zeros = 0;
    }
  }
}

}  // namespace qvbench
