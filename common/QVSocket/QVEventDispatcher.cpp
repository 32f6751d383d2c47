/*
 * Ties registration to the object's lifetime, so the manager must outlive it.
 */
#include "common/QVSocket/QVEventDispatcher.h"

#include "common/QVSocket/QVSocketManager.h"

QVEventDispatcher::QVEventDispatcher(QVSocketManager* manager) : manager_(manager) {
  manager_->Add(this);
}

QVEventDispatcher::~QVEventDispatcher() { manager_->Remove(this); }
