/*
 * Offers the streams of several member hubs as one hub, with one fan-out stream per type. Fan-outs
 * are built on first request and kept in a cache that has its own hold on them, which ends when
 * the stream is returned or the hub is destroyed. The member hubs are owned here and live as long
 * as this hub.
 */
#include "QVPlayer/LanDomain/QVLanUnicastStreamHub.h"

#include <utility>

#include "base/LogMessage.h"
#include "QVPlayer/LanDomain/QVLanStreamHub.h"
#include "QVPlayer/LanDomain/QVLanUnicastStream.h"
#include "QVPlayer/QVLiveDomainGroup.h"
#include "QVPlayer/QVStreamType.h"

QVLanUnicastStreamHub::QVLanUnicastStreamHub(
    QVLiveDomainGroup* group, std::vector<std::unique_ptr<QVLanStreamHub>> member_hubs)
    : group_(group), member_hubs_(std::move(member_hubs)) {
  SetOwner(group);
}

QVLanUnicastStreamHub::~QVLanUnicastStreamHub() {
  for (const auto& cached : cache_) DropStream(cached.second);
}

void QVLanUnicastStreamHub::Release() {
  // The group deletes this hub inside the call if it still owns it, so no member may be touched
  // afterwards.
  if (group_) group_->ReleaseStreamHub(this);
}

// Applied before the cache lookup, so an alias and the type it maps to share one fan-out.
unsigned QVLanUnicastStreamHub::MapAlias(unsigned type) {
  if (type == QVStreamType_Alias4096) return QVStreamType_Audio;
  if (type == QVStreamType_Alias2048) return QVStreamType_VideoSub0;
  return type;
}

QVLanUnicastStream* QVLanUnicastStreamHub::NewFanOut(unsigned type) const {
  // The fan-out takes references of its own before these go.
  std::vector<QVStreamRef> held;
  std::vector<QVStream*> streams;
  for (const auto& hub : member_hubs_) {
    QVStreamRef stream = hub->GetStream(type);
    // A member without this type is passed over, so the fan-out may reach fewer members than the
    // hub has.
    if (!stream) continue;
    streams.push_back(stream.get());
    held.push_back(std::move(stream));
  }
  return streams.empty() ? nullptr : new QVLanUnicastStream(streams);
}

QVStreamRef QVLanUnicastStreamHub::GetStream(unsigned type) {
  const unsigned mapped = MapAlias(type);
  // Held while the fan-out is built, so two threads asking for the same type cannot create two. A
  // failed build is not cached, and the next request tries again.
  std::lock_guard<std::mutex> lock(cache_mutex_);
  auto cached = cache_.find(mapped);
  if (cached != cache_.end()) {
    LOG_TAG(LS_VERBOSE, "GetStream") << "Providing cached stream";
    return QVStreamRef(cached->second);
  }
  QVLanUnicastStream* fan_out = NewFanOut(mapped);
  if (!fan_out) return QVStreamRef();
  HoldStream(fan_out);
  cache_[mapped] = fan_out;
  return QVStreamRef(fan_out);
}

void QVLanUnicastStreamHub::ReturnConnectedStream(QVStream* stream) {
  {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    auto found = cache_.begin();
    while (found != cache_.end() && found->second != stream) ++found;
    // A stream that is not in the cache, or was already returned, is ignored. Once it is erased,
    // the next GetStream for that type builds a new fan-out.
    if (found == cache_.end()) return;
    LOG_TAG(LS_VERBOSE, "ReturnConnectedStream") << "(" << stream << ") Returning closed stream";
    cache_.erase(found);
  }
  DropStream(stream);
}

void QVLanUnicastStreamHub::CloseAll() {
  std::vector<QVStream*> fan_outs;
  {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    // The extra hold keeps the fan-out alive if another thread returns it before the close below.
    for (const auto& cached : cache_) fan_outs.push_back(HoldStream(cached.second));
  }
  // Outside the lock: a close wakes threads that may come back to the hub.
  for (QVStream* fan_out : fan_outs) {
    fan_out->Close();
    DropStream(fan_out);
  }
  // Streams nobody asked for are closed too.
  for (const auto& hub : member_hubs_) hub->CloseAll();
}
