#ifndef APP_CORE_GMAILSETTING_H_
#define APP_CORE_GMAILSETTING_H_

#include <string>

#include "app/core/ArchivedValue.h"

// The internet account as the account file records it: the account id and
// the password. Only the id is ever archived; a password found in an
// archive (written by another program) is still read.
//
// Threads: a plain value; any thread.
class GmailSetting {
 public:
  static constexpr const char* kClassName = "GmailSetting";
  static constexpr const char* kIdKey = "MY_ID";
  static constexpr const char* kPasswordKey = "MY_PASSWORD";

  // Each returns its own copy, and each setter keeps one.
  std::string ID() const { return id_; }
  void SetID(const std::string& id) { id_ = id; }
  std::string Password() const { return password_; }
  void SetPassword(const std::string& password) { password_ = password; }

  // An object of class "GmailSetting" with "MY_ID" alone.
  ArchivedValue Encode() const;
  // The id under "MY_ID" and, when the object has one, the password under
  // "MY_PASSWORD"; a key that is not a string counts as absent.
  static GmailSetting Decode(const ArchivedValue& object);

  // Writes a keyed archive whose root is a mutable array holding this
  // setting; false, with the reason in `error` when given, when the file
  // cannot be written.
  bool ArchiveToFile(const std::string& path, std::string* error = nullptr) const;

 private:
  std::string id_;
  std::string password_;
};

#endif  // APP_CORE_GMAILSETTING_H_
