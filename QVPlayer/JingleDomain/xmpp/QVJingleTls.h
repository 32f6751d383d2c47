#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLETLS_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLETLS_H_

#include <gloox/tlsbase.h>

#include <string>

// The XMPP stream's TLS, on GnuTLS, in place of gloox's own (whose check of
// the chain does not use the trusted CAs). The handshake itself verifies
// the server's chain against the CA file and its name against the
// account's domain, and fails when either does not hold, so nothing is
// ever sent over an unverified connection.
//
// Threads: the signalling thread only.
class QVJingleTls : public gloox::TLSBase {
 public:
  QVJingleTls(gloox::TLSHandler* handler, const std::string& server_name, const std::string& ca_file);
  ~QVJingleTls() override;
  QVJingleTls(const QVJingleTls&) = delete;
  QVJingleTls& operator=(const QVJingleTls&) = delete;

  bool init(const std::string& clientKey = gloox::EmptyString, const std::string& clientCerts = gloox::EmptyString,
            const gloox::StringList& cacerts = gloox::StringList()) override;
  bool encrypt(const std::string& data) override;
  int decrypt(const std::string& data) override;
  void cleanup() override;
  bool handshake() override;
  // The CA file given at construction is the only trust.
  void setCACerts(const gloox::StringList& /*cacerts*/) override {}
  void setClientCert(const std::string& /*clientKey*/, const std::string& /*clientCerts*/) override {}

 private:
  static long Push(void* self, const void* data, size_t length);
  static long Pull(void* self, void* buffer, size_t length);
  // One step of the handshake; false once it has failed.
  bool ContinueHandshake();
  void ReadRecords();
  void FillCertInfo();

  const std::string ca_file_;
  struct Gnutls;
  Gnutls* tls_ = nullptr;
  std::string incoming_;  // received and not yet taken by GnuTLS
  bool failed_ = false;
};

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLETLS_H_
