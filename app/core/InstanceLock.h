#ifndef APP_CORE_INSTANCELOCK_H_
#define APP_CORE_INSTANCELOCK_H_

#include <memory>
#include <string>

// One running application per user: a lock on a file beside the settings,
// held for the life of the process (the system lets go of it however the
// process ends). A second instance would find the receivers' discovery port
// taken and write the settings file under the first.
class InstanceLock {
 public:
  static constexpr const char* kFileName = "qvsender.lock";
  // Texts of the refusal: the log line, and the alert's message and
  // informative text.
  static constexpr const char* kRefusedLog =
      "Another instance of the application is running: it holds the receivers' discovery port "
      "(UDP 6619) and the settings; this one ends without touching either";
  static constexpr const char* kRefusedMessage = "Pravelin is already running";
  static constexpr const char* kRefusedInformative =
      "Another Pravelin holds the receivers' discovery port (UDP 6619) and the settings. "
      "Use that one; this one ends.";

  // The lock on `folder`/kFileName (the folder is made when missing); null
  // when another process holds it, or when the file cannot be made (then
  // `error` says why and `held_elsewhere` is false).
  static std::unique_ptr<InstanceLock> Take(const std::string& folder, bool* held_elsewhere,
                                            std::string* error);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  const int fd_;
};

#endif  // APP_CORE_INSTANCELOCK_H_
