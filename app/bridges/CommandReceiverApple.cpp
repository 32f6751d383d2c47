/*
 * Translates a core command into an observer call and the observer's dictionary back into core
 * results. One lock covers the call, so Disable can wait for it.
 */
#include "app/bridges/CommandReceiverApple.h"

#include <exception>

#include "app/bridges/UiValueConversion.h"
#include "base/LogMessage.h"

void CommandReceiverApple::OnCommand(const std::string& name, QVObjMap& arguments,
                                     QVObjMap* results) {
  UiDictionary first;
  QVObjMapToUiDictionary(arguments, &first);
  UiDictionary filled;
  if (results) results->clear();
  {
    std::lock_guard<std::mutex> call(call_lock_);
    try {
      if (observer_) observer_(first, results ? &filled : nullptr);
    } catch (const std::exception& e) {
      // A core thread must not unwind through the command service.
      LOG(LS_ERROR) << "Command observer of " << name << " failed: " << e.what();
    }
  }
  // Reached after a throw too, so whatever the observer filled in before failing is still
  // returned.
  if (results) UiDictionaryToQVObjMap(filled, results);
  // Stands outside the block above because the mutex must be unlocked before it is destroyed with
  // the object.
  if (free_after_call_) delete this;
}

void CommandReceiverApple::Disable() {
  std::lock_guard<std::mutex> call(call_lock_);
  observer_ = nullptr;
}
