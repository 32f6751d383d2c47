/*
 * Runs a subclass's ProcessStart in a loop while the state is kStateStart. Start joins the
 * client's handlers and makes the first run; after a block, it takes another Wake to go on.
 * Reaching an end state leaves the handlers.
 */
#include "QVPlayer/JingleDomain/xmpp/XmppTask.h"

#include <gloox/tag.h>

#include <utility>

#include "QVPlayer/JingleDomain/xmpp/XmppTaskClient.h"

namespace qvjingle {

XmppTask::XmppTask(XmppTaskClient* client) : client_(client) {}

XmppTask::~XmppTask() { LeaveClient(); }

void XmppTask::Start() {
  if (state_ != kStateInit) return;
  state_ = kStateStart;
  client_->AddStanzaHandler(this);
  handling_ = true;
  Wake();
}

void XmppTask::Stop() {
  // An end state already reached is kept, so kStateError does not turn into kStateDone.
  if (state_ == kStateInit || state_ == kStateStart) state_ = kStateDone;
  LeaveClient();
  queue_.clear();
}

bool XmppTask::HandleStanza(const gloox::Tag& /*stanza*/) { return false; }

void XmppTask::Wake() {
  if (waking_) return;
  waking_ = true;
  while (state_ == kStateStart) {
    const int next = ProcessStart();
    // kStateBlocked is never stored: the state stays kStateStart, so the next Wake resumes.
    if (next == kStateBlocked) break;
    state_ = next;
  }
  waking_ = false;
  if (state_ != kStateStart && state_ != kStateInit) LeaveClient();
}

void XmppTask::QueueStanza(std::unique_ptr<gloox::Tag> stanza) {
  if (stanza) queue_.push_back(std::move(stanza));
}

std::unique_ptr<gloox::Tag> XmppTask::NextStanza() {
  if (queue_.empty()) return nullptr;
  std::unique_ptr<gloox::Tag> next = std::move(queue_.front());
  queue_.pop_front();
  return next;
}

void XmppTask::LeaveClient() {
  if (!handling_) return;
  // Cleared first, so that Wake, Stop and the destructor together leave just once.
  handling_ = false;
  client_->RemoveStanzaHandler(this);
}

}  // namespace qvjingle
