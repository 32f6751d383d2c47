/*
 * Forwards sender, ticket and capability calls unchanged to the manager, and keeps the listener
 * list itself under its own lock. The manager pointer is used without a check, so it must stay
 * valid for as long as calls can arrive.
 */
#include "QVPlayer/DataServiceImp.h"

#include <algorithm>

#include "QVPlayer/DataManager.h"

DataServiceImp::DataServiceImp(DataManager* manager) : manager_(manager) {}

DataServiceImp::~DataServiceImp() = default;

int DataServiceImp::RegisterSender(QVDataHandler* handler) {
  return manager_->RegisterSender(handler);
}

void DataServiceImp::UnregisterSender(int handle) { manager_->UnregisterSender(handle); }

int DataServiceImp::Send(int handle, const void* data, int size) {
  return manager_->Send(handle, data, size);
}

bool DataServiceImp::RegisterTicket(int ticket, QVDataHandler* handler) {
  return manager_->RegisterTicket(ticket, handler);
}

void DataServiceImp::UnregisterTicket(int ticket) { manager_->UnregisterTicket(ticket); }

bool DataServiceImp::AddListener(QVDataHandler* listener) {
  talk_base::CritScope scope(&listeners_lock_);
  // Search and insertion share one lock hold, so two threads adding the same listener cannot both
  // succeed.
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
    return false;
  }
  listeners_.push_back(listener);
  return true;
}

void DataServiceImp::RemoveListener(QVDataHandler* listener) {
  talk_base::CritScope scope(&listeners_lock_);
  // A listener that was never added leaves the list as it is.
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener),
                   listeners_.end());
}

bool DataServiceImp::CanSendData() { return manager_->CanSendData(); }

bool DataServiceImp::CanReceiveData() { return manager_->CanReceiveData(); }

std::vector<QVDataHandler*> DataServiceImp::Listeners() const {
  // A copy taken before RemoveListener still holds the removed pointer.
  talk_base::CritScope scope(&listeners_lock_);
  return listeners_;
}
