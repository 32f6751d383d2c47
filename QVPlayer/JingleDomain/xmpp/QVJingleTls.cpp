/*
 * Runs a GnuTLS client session over memory instead of a socket. decrypt() appends received bytes
 * to incoming_, from which GnuTLS draws them through Pull, and whatever GnuTLS wants to send
 * leaves through Push to the handler. Until m_secure is set, decrypt() moves the handshake on;
 * after that ReadRecords hands the plain text to the handler. Once failed_ is set, encrypt() and
 * decrypt() do no more work until cleanup() resets the object.
 */
#include "QVPlayer/JingleDomain/xmpp/QVJingleTls.h"

#include <gnutls/gnutls.h>

#include <cerrno>
#include <cstring>

#include "base/LogMessage.h"

// Keeps the GnuTLS types out of the header. A null member marks what init() has not reached, so
// cleanup() can free a half-built session.
struct QVJingleTls::Gnutls {
  gnutls_certificate_credentials_t credentials = nullptr;
  gnutls_session_t session = nullptr;
};

QVJingleTls::QVJingleTls(gloox::TLSHandler* handler, const std::string& server_name, const std::string& ca_file)
    : gloox::TLSBase(handler, server_name), ca_file_(ca_file) {}

QVJingleTls::~QVJingleTls() { cleanup(); }

bool QVJingleTls::init(const std::string& /*clientKey*/, const std::string& /*clientCerts*/,
                       const gloox::StringList& /*cacerts*/) {
  // handshake() calls init() itself, so a session that is already set up must be kept, not built
  // twice.
  if (m_valid) return true;
  tls_ = new Gnutls;
  if (gnutls_certificate_allocate_credentials(&tls_->credentials) < 0) return false;
  // No trusted CA, no connection.
  if (gnutls_certificate_set_x509_trust_file(tls_->credentials, ca_file_.c_str(), GNUTLS_X509_FMT_PEM) <= 0) {
    // The load call answers with the number of certificates read, so a file that holds none ends
    // here just as a missing one does.
    LOG_TAG(LS_ERROR, "QVJingleTls") << "no CA certificate in " << ca_file_;
    return false;
  }
  if (gnutls_init(&tls_->session, GNUTLS_CLIENT) < 0) return false;
  gnutls_set_default_priority(tls_->session);
  gnutls_credentials_set(tls_->session, GNUTLS_CRD_CERTIFICATE, tls_->credentials);
  // This tells the server which name is wanted; the next call makes gnutls_handshake check the
  // certificate chain and that same name.
  gnutls_server_name_set(tls_->session, GNUTLS_NAME_DNS, m_server.data(), m_server.size());
  gnutls_session_set_verify_cert(tls_->session, m_server.c_str(), 0);
  // Push and Pull get this pointer back as `self`, so the object must stay at its address while
  // the session lives.
  gnutls_transport_set_ptr(tls_->session, this);
  gnutls_transport_set_push_function(tls_->session, reinterpret_cast<gnutls_push_func>(&QVJingleTls::Push));
  gnutls_transport_set_pull_function(tls_->session, reinterpret_cast<gnutls_pull_func>(&QVJingleTls::Pull));
  m_valid = true;
  return true;
}

void QVJingleTls::cleanup() {
  if (tls_) {
    // The session goes first, since it refers to the credentials without owning them.
    if (tls_->session) gnutls_deinit(tls_->session);
    if (tls_->credentials) gnutls_certificate_free_credentials(tls_->credentials);
    delete tls_;
    tls_ = nullptr;
  }
  incoming_.clear();
  m_valid = false;
  m_secure = false;
  failed_ = false;
}

bool QVJingleTls::handshake() {
  if (!init()) {
    failed_ = true;
    m_handler->handleHandshakeResult(this, false, m_certInfo);
    return false;
  }
  return ContinueHandshake();
}

bool QVJingleTls::ContinueHandshake() {
  const int result = gnutls_handshake(tls_->session);
  // Pull has run out of received bytes. True here means "not failed", not "finished": the next
  // decrypt() takes the handshake up again.
  if (result == GNUTLS_E_AGAIN || result == GNUTLS_E_INTERRUPTED) return true;
  if (result < 0) {
    failed_ = true;
    if (result == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
      gnutls_datum_t why{};
      gnutls_certificate_verification_status_print(gnutls_session_get_verify_cert_status(tls_->session),
                                                   GNUTLS_CRT_X509, &why, 0);
      LOG_TAG(LS_ERROR, "QVJingleTls") << "server certificate for " << m_server << " refused: "
                                       << (why.data ? reinterpret_cast<const char*>(why.data) : "");
      gnutls_free(why.data);
    } else {
      LOG_TAG(LS_ERROR, "QVJingleTls") << "handshake failed: " << gnutls_strerror(result);
    }
    m_handler->handleHandshakeResult(this, false, m_certInfo);
    return false;
  }
  // Set before the handler is told, so that encrypt() already works from inside the callback.
  m_secure = true;
  FillCertInfo();
  m_handler->handleHandshakeResult(this, true, m_certInfo);
  return true;
}

// Only a verified handshake gets here.
void QVJingleTls::FillCertInfo() {
  m_certInfo.status = gloox::CertOk;
  m_certInfo.chain = true;
  m_certInfo.server = m_server;
  const char* protocol = gnutls_protocol_get_name(gnutls_protocol_get_version(tls_->session));
  m_certInfo.protocol = protocol ? protocol : "";
  const char* cipher = gnutls_cipher_get_name(gnutls_cipher_get(tls_->session));
  m_certInfo.cipher = cipher ? cipher : "";
}

bool QVJingleTls::encrypt(const std::string& data) {
  if (!m_secure || failed_) return false;
  size_t sent = 0;
  while (sent < data.size()) {
    // One call sends at most one record. With a limit of 16384 bytes a record, 40000 bytes take
    // three rounds: 16384, 16384 and 7232.
    const ssize_t n = gnutls_record_send(tls_->session, data.data() + sent, data.size() - sent);
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
    if (n < 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reports the whole input as taken in every case, even when a failed session drops it; incomplete
// records wait in incoming_, not with the caller.
int QVJingleTls::decrypt(const std::string& data) {
  if (!tls_ || failed_) return static_cast<int>(data.size());
  incoming_ += data;
  if (!m_secure && !ContinueHandshake()) return static_cast<int>(data.size());
  // m_secure is read again because the handshake may have just finished with application data
  // already behind it in incoming_, or the handler may have called cleanup().
  if (m_secure) ReadRecords();
  return static_cast<int>(data.size());
}

void QVJingleTls::ReadRecords() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = gnutls_record_recv(tls_->session, buffer, sizeof(buffer));
    if (n > 0) {
      m_handler->handleDecryptedData(this, std::string(buffer, static_cast<size_t>(n)));
      if (!tls_) return;  // the handler ended the connection
      continue;
    }
    // A record that carried no data (a session ticket) also answers
    // "again": go on while received bytes are left.
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
      if (incoming_.empty()) return;
      continue;
    }
    if (n == 0) return;
    // An error that is not fatal, such as a warning alert, falls through and the loop reads on.
    if (gnutls_error_is_fatal(static_cast<int>(n))) {
      LOG_TAG(LS_ERROR, "QVJingleTls") << "record failed: " << gnutls_strerror(static_cast<int>(n));
      failed_ = true;
      return;
    }
  }
}

// Serves the handshake as well as encrypt(). The full length is always reported, so GnuTLS does
// not see a partial write.
long QVJingleTls::Push(void* self, const void* data, size_t length) {
  auto* tls = static_cast<QVJingleTls*>(self);
  tls->m_handler->handleEncryptedData(tls, std::string(static_cast<const char*>(data), length));
  return static_cast<long>(length);
}

long QVJingleTls::Pull(void* self, void* buffer, size_t length) {
  auto* tls = static_cast<QVJingleTls*>(self);
  if (tls->incoming_.empty()) {
    // GnuTLS turns this errno into GNUTLS_E_AGAIN. Returning 0 instead would mean the end of the
    // stream.
    gnutls_transport_set_errno(tls->tls_->session, EAGAIN);
    return -1;
  }
  // GnuTLS may ask for more than has come: asked for 5 bytes with 3 held, this gives 3, and the
  // next call answers "again" until decrypt() brings more.
  const size_t n = length < tls->incoming_.size() ? length : tls->incoming_.size();
  std::memcpy(buffer, tls->incoming_.data(), n);
  tls->incoming_.erase(0, n);
  return static_cast<long>(n);
}
