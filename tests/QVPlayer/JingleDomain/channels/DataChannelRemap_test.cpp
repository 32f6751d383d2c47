#include "QVPlayer/JingleDomain/channels/DataChannelRemap.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "QVPlayer/JingleDomain/channels/MultiChannelHeader.h"
#include "QVPlayer/JingleDomain/channels/SubChannelBuffer.h"
#include "base/LogMessage.h"
#include "base/StreamInterface.h"

namespace {

using qvjingle::DataChannelRemap;
using qvjingle::MultiChannelHeader;
using Dispatched = std::vector<std::pair<int, std::string>>;

// Every payload handed to it, with the sub-channel it was registered for.
class Recorder : public qvjingle::QVJingleCallBackAdapt {
 public:
  Recorder(int id, Dispatched* list) : id_(id), list_(list) {}
  void Callback() override { list_->emplace_back(id_, std::string(data, length)); }

 private:
  const int id_;
  Dispatched* const list_;
};

// The error lines logged meanwhile.
class CapturedLog {
 public:
  CapturedLog() { talk_base::LogMessage::LogToStream(new Sink(&text_), talk_base::LS_ERROR); }
  ~CapturedLog() { talk_base::LogMessage::LogToStream(nullptr, talk_base::NO_LOGGING); }
  size_t Count(const std::string& line) const {
    size_t count = 0;
    for (size_t at = text_.find(line); at != std::string::npos; at = text_.find(line, at + 1)) ++count;
    return count;
  }

 private:
  class Sink : public talk_base::StreamInterface {
   public:
    explicit Sink(std::string* text) : text_(text) {}
    talk_base::StreamState GetState() const override { return talk_base::SS_OPEN; }
    talk_base::StreamResult Read(void*, size_t, size_t*, int*) override { return talk_base::SR_EOS; }
    talk_base::StreamResult Write(const void* data, size_t length, size_t* written, int*) override {
      text_->append(static_cast<const char*>(data), length);
      if (written) *written = length;
      return talk_base::SR_SUCCESS;
    }
    void Close() override {}

   private:
    std::string* const text_;
  };
  std::string text_;
};

std::string Record(int id, const std::string& payload) {
  uint8_t header[MultiChannelHeader::kSize];
  MultiChannelHeader{static_cast<uint8_t>(id), static_cast<uint32_t>(payload.size())}.Write(header);
  return std::string(reinterpret_cast<char*>(header), sizeof(header)) + payload;
}

std::string HeaderOnly(int id, uint32_t length) {
  uint8_t header[MultiChannelHeader::kSize];
  MultiChannelHeader{static_cast<uint8_t>(id), length}.Write(header);
  return std::string(reinterpret_cast<char*>(header), sizeof(header));
}

// A remap whose sub-channels 0 to 255 all report to one list.
struct Harness {
  Harness() {
    for (int id = 0; id < 256; ++id) recorders.emplace_back(id, &list);
    for (int id = 0; id < 256; ++id) remap.SetCallback(id, &recorders[id]);
  }
  void Feed(const std::string& bytes) {
    if (!bytes.empty()) remap.Deliver(bytes.data(), bytes.size());
  }
  Dispatched list;
  std::vector<Recorder> recorders;
  DataChannelRemap remap;
};

// Records of every kind one after another, and what must come of them.
struct Stream {
  std::string bytes;
  Dispatched expected;
};

// Records of every kind but the long one, then the long one: at the limit
// (dispatched however it is split).
Stream MixedStream(bool with_long_records, std::vector<size_t>* boundaries) {
  Stream s;
  auto add = [&](const std::string& bytes) {
    s.bytes += bytes;
    boundaries->push_back(s.bytes.size());
  };
  // Written by hand: sub-channel 7, reserved byte ignored, length 3.
  add(std::string("\xAA\x55\x07\x99\x03\x00\x00\x00" "abc", 11));
  s.expected.emplace_back(7, "abc");
  add(Record(1, "hello"));
  add(Record(2, ""));
  s.expected.emplace_back(1, "hello");
  s.expected.emplace_back(2, "");
  if (with_long_records) {
    const std::string big(DataChannelRemap::kMaxPayload, 'B');
    add(Record(3, big));
    s.expected.emplace_back(3, big);
  }
  // Noise, a lone 0xAA and a false start, then a record again.
  add(std::string("noise\xAA\xAA\x54", 8));
  add(Record(5, "after noise"));
  s.expected.emplace_back(5, "after noise");
  add(Record(255, std::string("\xAA\x55", 2)));
  s.expected.emplace_back(255, std::string("\xAA\x55", 2));
  // Ends with the header of an empty record.
  add(Record(9, ""));
  s.expected.emplace_back(9, "");
  return s;
}

// Every split point of the short stream; of the long one those near its
// parts' boundaries (within a header's length and a bit) and a sample of
// those inside the long records.
std::vector<size_t> SplitPoints(const Stream& stream, bool every,
                                const std::vector<size_t>& boundaries) {
  std::vector<size_t> points;
  for (size_t split = 1; split < stream.bytes.size(); ++split) {
    bool take = every || split % 509 == 0;
    for (size_t boundary : boundaries)
      if (split + 12 >= boundary && split <= boundary + 12) take = true;
    if (take) points.push_back(split);
  }
  return points;
}

TEST(DataChannelRemapTest, OneDispatchListAtEverySplitAndByteByByte) {
  for (bool with_long_records : {false, true}) {
    std::vector<size_t> boundaries = {0};
    const Stream stream = MixedStream(with_long_records, &boundaries);
    {
      Harness whole;
      CapturedLog log;
      whole.Feed(stream.bytes);
      EXPECT_EQ(stream.expected, whole.list);
      EXPECT_EQ(0u, log.Count("Callback: Jingle Domain : channel buffer overflow"));
      EXPECT_EQ(1u, log.Count("Callback: Jingle Domain : channel resolve header error"));
    }
    for (size_t split : SplitPoints(stream, !with_long_records, boundaries)) {
      Harness harness;
      harness.Feed(stream.bytes.substr(0, split));
      harness.Feed(stream.bytes.substr(split));
      ASSERT_EQ(stream.expected, harness.list) << "split at " << split;
    }
    Harness bytewise;
    for (char byte : stream.bytes) bytewise.Feed(std::string(1, byte));
    EXPECT_EQ(stream.expected, bytewise.list);
  }
}

// Three pieces at every pair of split points of a short stream: a record
// cut in its header and again in its payload is dispatched once, whole.
TEST(DataChannelRemapTest, RecordsCutTwiceAreDispatchedOnceWhole) {
  const std::string bytes = Record(1, "0123456789abcdef") + Record(2, "") + Record(3, "xyz");
  const Dispatched expected = {{1, "0123456789abcdef"}, {2, ""}, {3, "xyz"}};
  for (size_t first = 1; first < bytes.size(); ++first) {
    for (size_t second = first; second < bytes.size(); ++second) {
      Harness harness;
      harness.Feed(bytes.substr(0, first));
      harness.Feed(bytes.substr(first, second - first));
      harness.Feed(bytes.substr(second));
      ASSERT_EQ(expected, harness.list) << first << "/" << second;
    }
  }
}

// A record past the limit is dispatched whole when one read holds it
// whole; split across reads it cannot be kept, and is passed over whole
// with an error line, the stream staying in step after it.
TEST(DataChannelRemapTest, ARecordPastTheLimitIsDispatchedWhenOneReadHoldsIt) {
  const std::string big(DataChannelRemap::kMaxPayload + 1, 'B');
  const std::string record = Record(4, big);
  const std::string a = Record(1, "a");
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    Dispatched expected;  // before the record that follows them
  };
  const std::vector<Case> cases = {
      {"alone in one read", {record}, {{4, big}}},
      {"between records in one read", {a + record + Record(1, "b")}, {{1, "a"}, {4, big}, {1, "b"}}},
      {"in the read that ends another record", {a.substr(0, 5), a.substr(5) + record}, {{1, "a"}, {4, big}}},
      {"split in its header", {record.substr(0, 3), record.substr(3)}, {}},
      {"split in its payload", {record.substr(0, 100), record.substr(100)}, {}},
      {"its last byte late", {record.substr(0, record.size() - 1), record.substr(record.size() - 1)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    CapturedLog log;
    for (const std::string& read : c.reads) harness.Feed(read);
    harness.Feed(Record(2, "next"));
    Dispatched expected = c.expected;
    expected.emplace_back(2, "next");
    EXPECT_EQ(expected, harness.list);
    const bool whole = !c.expected.empty();
    EXPECT_EQ(whole ? 0u : 1u, log.Count("Callback: Jingle Domain : channel buffer overflow"));
  }
}

// Lengths from a hostile peer that no read holds whole: none wraps around
// or reaches past the buffer; each is passed over and the stream stays in
// step after it.
TEST(DataChannelRemapTest, HostileLengthsArePassedOver) {
  struct Case {
    uint32_t length;
    size_t skipped_bytes;  // present in the stream after the header
  };
  for (const Case& c : {Case{0xFFFFFFF8u, 64}, Case{0xFFFFFFFFu, 64}, Case{0x80000000u, 16},
                        Case{DataChannelRemap::kMaxPayload + 1, DataChannelRemap::kMaxPayload + 1}}) {
    Harness harness;
    CapturedLog log;
    harness.Feed(HeaderOnly(1, c.length));
    harness.Feed(std::string(c.skipped_bytes, '\xAA'));
    if (c.skipped_bytes == c.length) {
      harness.Feed(Record(2, "next"));
      EXPECT_EQ((Dispatched{{2, "next"}}), harness.list);
    } else {
      // Still inside the announced record: nothing of it is taken as a
      // record, however it looks.
      harness.Feed(Record(2, "inside"));
      EXPECT_TRUE(harness.list.empty()) << c.length;
    }
    EXPECT_EQ(1u, log.Count("channel buffer overflow")) << c.length;
  }
}

// Sub-channels without an adapter go to their buffer, which keeps what fits.
TEST(DataChannelRemapTest, SubChannelWithoutAdapterFillsItsBuffer) {
  DataChannelRemap remap;
  CapturedLog log;
  const std::string first(SubChannelBuffer::kCapacity - 8, 'f');
  const std::string second(20, 's');
  for (const std::string& payload : {first, second}) {
    const std::string record = Record(3, payload);
    remap.Deliver(record.data(), record.size());
  }
  SubChannelBuffer* buffer = remap.GetSubChannelBuffer(3);
  EXPECT_EQ(SubChannelBuffer::kCapacity, buffer->filled());
  EXPECT_EQ(1u, log.Count("OnDataRecved: Jingle Domain : Channel buffer overflow"));
  std::string taken(SubChannelBuffer::kCapacity + 10, '\0');
  ASSERT_EQ(static_cast<int>(SubChannelBuffer::kCapacity), buffer->Take(&taken[0], taken.size(), 0));
  EXPECT_EQ(first + std::string(8, 's'), taken.substr(0, SubChannelBuffer::kCapacity));
  remap.CloseAll();
  EXPECT_EQ(-1, buffer->Take(&taken[0], 1, 1000));
}

}  // namespace
