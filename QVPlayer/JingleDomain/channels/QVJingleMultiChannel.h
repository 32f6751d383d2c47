#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLEMULTICHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLEMULTICHANNEL_H_

#include <memory>
#include <string>

#include "QVPlayer/JingleDomain/channels/QVJingleDataChannel.h"

namespace qvjingle {

class DataChannelRemap;

// The "data" channel: a data channel whose received bytes are pushed to a
// DataChannelRemap, which takes them apart into the sub-channels' records.
// Nothing writes records on it.
//
// Threads: as QVJingleDataChannel's; the remap runs on the pump thread.
class QVJingleMultiChannel : public QVJingleDataChannel {
 public:
  QVJingleMultiChannel(const std::string& content_name, int value, JingleChannelOwner* owner);
  // Stops the pump before the remap goes.
  ~QVJingleMultiChannel() override;

  void SetSubChannelCallback(int sub_channel, QVJingleCallBackAdapt* adapter);
  DataChannelRemap* remap() { return remap_.get(); }

  // The stream's close first closes every sub-channel buffer.
  void OnStreamClosed() override;

 private:
  std::unique_ptr<DataChannelRemap> remap_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLEMULTICHANNEL_H_
