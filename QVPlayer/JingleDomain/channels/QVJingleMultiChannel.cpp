/*
 * Ties a data channel to the remap it owns: the constructor installs the remap as the channel's
 * callback adapter, and SetSubChannelCallback passes each sub-channel's adapter on to it.
 */
#include "QVPlayer/JingleDomain/channels/QVJingleMultiChannel.h"

#include "QVPlayer/JingleDomain/channels/DataChannelRemap.h"

namespace qvjingle {

QVJingleMultiChannel::QVJingleMultiChannel(const std::string& content_name, int value,
                                           JingleChannelOwner* owner)
    : QVJingleDataChannel(content_name, value, owner), remap_(new DataChannelRemap) {
  SetCallBackAdapt(remap_.get());
}

// remap_ is destroyed before the base destructor runs, so Shutdown() must come here.
QVJingleMultiChannel::~QVJingleMultiChannel() { Shutdown(); }

void QVJingleMultiChannel::SetSubChannelCallback(int sub_channel, QVJingleCallBackAdapt* adapter) {
  remap_->SetCallback(sub_channel, adapter);
}

void QVJingleMultiChannel::OnStreamClosed() {
  remap_->CloseAll();
  QVJingleDataChannel::OnStreamClosed();
}

}  // namespace qvjingle
