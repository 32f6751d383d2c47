#ifndef QVPLAYER_JINGLEDOMAIN_QVJINGLEDOMAINCONFIGURATION_H_
#define QVPLAYER_JINGLEDOMAIN_QVJINGLEDOMAINCONFIGURATION_H_

#include <string>

#include "common/QVConfigurable.h"

// The internet domain's settings, a process-wide option set. Each option is
// also a notification name: posting it with {"VALUE": v} changes it for the
// next login (see QVConfigurable). Read on the signalling thread at login.
class QVJingleDomainConfiguration : public QVConfigurable {
 public:
  // Text: the host the XMPP connection goes to. Empty: the account's own
  // domain. The stream's domain, and the name the server's certificate must
  // carry, is always the account's domain.
  static constexpr const char* kServerHostKey = "QV_JingleDomain_Config_Server_Host";
  // Int: its port.
  static constexpr const char* kServerPortKey = "QV_JingleDomain_Config_Server_Port";
  // Text: the CA certificates (PEM) that the server's chain must lead to.
  // Empty: the system's store.
  static constexpr const char* kCaFileKey = "QV_JingleDomain_Config_CA_File";
  // Int, seconds: how long the connection and the stream negotiation may
  // take before the login ends with a time-out.
  static constexpr const char* kLoginTimeoutKey = "QV_JingleDomain_Config_Login_Timeout";

  static constexpr int kDefaultServerPort = 5222;
  static constexpr int kDefaultLoginTimeoutSeconds = 30;
  static constexpr const char* kSystemCaFile = "/etc/ssl/certs/ca-certificates.crt";

  // The process-wide set: made before main runs, destroyed at exit.
  static QVJingleDomainConfiguration* Instance();

  QVJingleDomainConfiguration();
  ~QVJingleDomainConfiguration() override;

  std::string ServerHost();
  int ServerPort();
  // The configured file, or the system's store when none is set.
  std::string CaFile();
  int LoginTimeoutSeconds();

 private:
  std::string ReadText(const char* key);
  int ReadPositiveInt(const char* key, int fallback);
};

#endif  // QVPLAYER_JINGLEDOMAIN_QVJINGLEDOMAINCONFIGURATION_H_
