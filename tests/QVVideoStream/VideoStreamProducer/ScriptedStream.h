#ifndef TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_SCRIPTEDSTREAM_H_
#define TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_SCRIPTEDSTREAM_H_

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "QVPlayer/QVStream.h"
#include "QVPlayer/QVStreamHub.h"

// An in-memory stream whose reads follow a script and whose writes are kept
// (or answered with a scripted result), for the cases a socket cannot stage
// at will: a word cut in two, an end of stream at a given point, a write
// that times out half way.
class ScriptedStream : public QVStream {
 public:
  struct ReadStep {
    talk_base::StreamResult result;
    std::vector<uint8_t> bytes;  // delivered before the result
  };

  void AddRead(talk_base::StreamResult result, std::vector<uint8_t> bytes = {}) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Reads.push_back({result, std::move(bytes)});
  }
  // The result of the next writes: SR_BLOCK writes half the bytes.
  void FailWrites(talk_base::StreamResult result) { m_WriteResult = result; }

  std::vector<uint8_t> Written() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Written;
  }
  int Writes() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Writes;
  }
  int Reads() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ReadCalls;
  }
  bool Closed() const { return m_bClosed; }

  talk_base::StreamState GetState() const override { return talk_base::SS_OPEN; }
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override {
    return ReadWithTimeout(buffer, length, read, error, 0, 0);
  }
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written, int* error) override {
    return WriteAll(data, length, written, error);
  }
  void Close() override { m_bClosed = true; }

  // Each call takes one step; a step's bytes beyond `length` stay for the next.
  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error, int, int) override {
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_ReadCalls;
    if (m_Reads.empty()) {
      *read = 0;
      return talk_base::SR_EOS;
    }
    ReadStep& step = m_Reads.front();
    const size_t taken = std::min(length, step.bytes.size());
    std::memcpy(buffer, step.bytes.data(), taken);
    step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<long>(taken));
    *read = taken;
    if (!step.bytes.empty()) return talk_base::SR_SUCCESS;
    const talk_base::StreamResult result = step.result;
    if (error) *error = result == talk_base::SR_ERROR ? 104 : 0;
    m_Reads.pop_front();
    return result;
  }
  talk_base::StreamResult WriteWithTimeout(const void* data, size_t length, size_t* written, int* error,
                                           int) override {
    return WriteAll(data, length, written, error);
  }
  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error, int) override {
    return ReadWithTimeout(buffer, length, read, error, 0, 0);
  }
  talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written, int* error) override {
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Writes;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t taken = m_WriteResult == talk_base::SR_SUCCESS ? length
                         : m_WriteResult == talk_base::SR_BLOCK ? length / 2
                                                                 : 0;
    m_Written.insert(m_Written.end(), bytes, bytes + taken);
    *written = taken;
    return m_WriteResult;
  }

 private:
  std::mutex m_Mutex;  // the script and the record; the gate calls from several threads
  std::deque<ReadStep> m_Reads;
  std::vector<uint8_t> m_Written;
  int m_Writes = 0;
  int m_ReadCalls = 0;
  talk_base::StreamResult m_WriteResult = talk_base::SR_SUCCESS;
  bool m_bClosed = false;
};

// A hub over given streams, with the LAN hub's aliases: 2048 the first video
// sub-stream, 4096 the audio stream.
class ScriptedStreamHub : public QVStreamHub {
 public:
  ~ScriptedStreamHub() override {
    for (auto& entry : m_Streams) DropStream(entry.second);
  }
  void Add(unsigned type, QVStream* stream) {
    QVStream*& slot = m_Streams[type];
    if (slot == stream) return;
    if (slot) DropStream(slot);
    slot = HoldStream(stream);
  }

  void Release() override {}
  QVStreamRef GetStream(unsigned type) override {
    if (type == 2048) type = 128;
    if (type == 4096) type = 2;
    auto found = m_Streams.find(type);
    return QVStreamRef(found == m_Streams.end() ? nullptr : found->second);
  }
  void ReturnConnectedStream(QVStream*) override {}

 private:
  std::map<unsigned, QVStream*> m_Streams;
};

#endif  // TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_SCRIPTEDSTREAM_H_
