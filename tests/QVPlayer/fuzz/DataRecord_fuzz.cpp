// The data records of the "data" stream come from the peer. The input's
// first bytes choose how the rest is cut into reads; whatever the cuts, the
// records handed out must be those of the whole input read at once, but
// for the records past the reassembly limit, which only a read that holds
// one whole hands out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "QVPlayer/JingleDomain/channels/DataChannelRemap.h"
#include "QVPlayer/JingleDomain/channels/SubChannelBuffer.h"
#include "base/LogMessage.h"

namespace {

using Dispatched = std::vector<std::pair<int, std::string>>;

class Recorder : public qvjingle::QVJingleCallBackAdapt {
 public:
  Recorder(int id, Dispatched* list) : id_(id), list_(list) {}
  void Callback() override {
    if (length > 0 && data == nullptr) __builtin_trap();
    list_->emplace_back(id_, std::string(data, length));
  }

 private:
  const int id_;
  Dispatched* const list_;
};

// The last two sub-channels go to their buffers, every other one reports
// to the list. (Each buffer is 32 KiB, made on first use: two keep a run
// cheap and still reach the buffers' bounds.)
constexpr int kFirstBuffered = 254;

Dispatched Parse(const uint8_t* data, size_t size, const uint8_t* cuts, size_t cut_count) {
  Dispatched list;
  std::vector<Recorder> recorders;
  recorders.reserve(kFirstBuffered);
  qvjingle::DataChannelRemap remap;
  for (int id = 0; id < kFirstBuffered; ++id) recorders.emplace_back(id, &list);
  for (int id = 0; id < kFirstBuffered; ++id) remap.SetCallback(id, &recorders[id]);
  size_t at = 0;
  for (size_t cut = 0; at < size; ++cut) {
    size_t piece = cut_count == 0 ? size : 1 + cuts[cut % cut_count];
    if (piece > size - at) piece = size - at;
    remap.Deliver(reinterpret_cast<const char*>(data) + at, piece);
    at += piece;
  }
  for (int id = kFirstBuffered; id < 256; ++id) {
    if (remap.GetSubChannelBuffer(id)->filled() > SubChannelBuffer::kCapacity) __builtin_trap();
  }
  return list;
}

Dispatched WithinTheLimit(Dispatched list) {
  Dispatched kept;
  for (auto& record : list)
    if (record.second.size() <= qvjingle::DataChannelRemap::kMaxPayload) kept.push_back(std::move(record));
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  talk_base::LogMessage::LogToDebug(talk_base::NO_LOGGING);
  if (size < 1) return 0;
  const size_t cut_count = data[0] % 8;
  if (size < 1 + cut_count) return 0;
  const uint8_t* cuts = data + 1;
  const uint8_t* body = data + 1 + cut_count;
  const size_t body_size = size - 1 - cut_count;
  const Dispatched cut = Parse(body, body_size, cuts, cut_count);
  const Dispatched whole = Parse(body, body_size, nullptr, 0);
  if (WithinTheLimit(cut) != WithinTheLimit(whole)) __builtin_trap();
  // A record past the limit comes only from a read that held it whole, so
  // reading the input whole hands it out too.
  if (cut.size() - WithinTheLimit(cut).size() > whole.size() - WithinTheLimit(whole).size()) __builtin_trap();
  return 0;
}
