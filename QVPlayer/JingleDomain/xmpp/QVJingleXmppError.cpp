/*
 * Reduces gloox's three separate reasons to one error, then looks up what that error logs and
 * reports. FromGloox decides on the connection error and consults the stream or authentication
 * error only where the connection error points to it. LogText and StatusFor both go through Find
 * on the same table and fall back to an empty text or kNoStatus when there is no row.
 */
#include "QVPlayer/JingleDomain/xmpp/QVJingleXmppError.h"

#include "QVPlayer/QVStreamType.h"

// Rows are found by their error field, not by position, so their order is free. kNone has no row
// on purpose of the lookup: it gets the fallbacks. A new error without a row would log and report
// nothing. FromGloox does not return kBind or kMissingUsername.
const QVJingleXmppError::Entry QVJingleXmppError::kTable[] = {
    {kXml, kNoStatus, ":XMPP Related Error Happened(ERROR_XMPP_XML)."},
    {kStream, kNoStatus, ":XMPP Related Error Happened(ERROR_XMPP_STREAM)."},
    {kVersion, kNoStatus, ":XMPP Related Error Happened(ERROR_XMPP_VERSION)."},
    {kUnauthorized, QVDomainStatus_AuthError, ":XMPP Related Error Happened(ERROR_XMPP_UNAUTHORIZED)."},
    {kTls, QVDomainStatus_AuthError, ":XMPP Related Error Happened(ERROR_XMPP_TLS)."},
    {kAuth, QVDomainStatus_AuthError, ":XMPP Related Error Happened(ERROR_XMPP_AUTH)."},
    {kBind, kNoStatus, ":XMPP Related Error Happened(ERROR_XMPP_BIND)."},
    {kConnectionClosed, kNoStatus, ":XMPP Related Error Happened(ERROR_XMPP_CONNECTION_CLOSED)."},
    {kDocumentClosed, kNoStatus, ":XMPP Related Error Happened(ERROR_XMPP_DOCUMENT_CLOSED)."},
    {kSocket, kNoStatus, ":XMPP Related Error Happened(ERROR_XMPP_SOCKET_CLOSED)."},
    {kNetworkTimeout, QVDomainStatus_Timeout, ":XMPP Related Error Happened(ERROR_XMPP_NETWORK_TIMEOUT)."},
    {kMissingUsername, QVDomainStatus_AuthError, ":XMPP Related Error Happened(ERROR_XMPP_MISSING_USERNAME)."},
};

namespace {

QVJingleXmppError::Error FromStreamError(gloox::StreamError stream) {
  switch (stream) {
    case gloox::StreamErrorNotAuthorized:
      return QVJingleXmppError::kUnauthorized;
    case gloox::StreamErrorConnectionTimeout:
      return QVJingleXmppError::kNetworkTimeout;
    case gloox::StreamErrorBadFormat:
    case gloox::StreamErrorInvalidXml:
    case gloox::StreamErrorXmlNotWellFormed:
    case gloox::StreamErrorRestrictedXml:
      return QVJingleXmppError::kXml;
    case gloox::StreamErrorUnsupportedVersion:
      return QVJingleXmppError::kVersion;
    // Covers the remaining stream conditions, and a stream error that names no condition.
    default:
      return QVJingleXmppError::kStream;
  }
}

}  // namespace

QVJingleXmppError::Error QVJingleXmppError::FromGloox(gloox::ConnectionError connection, gloox::StreamError stream,
                                                      gloox::AuthenticationError auth) {
  switch (connection) {
    case gloox::ConnNoError:
    case gloox::ConnUserDisconnected:
      return kNone;
    case gloox::ConnParseError:
      return kXml;
    case gloox::ConnStreamError:
      return FromStreamError(stream);
    case gloox::ConnStreamVersionError:
      return kVersion;
    case gloox::ConnStreamClosed:
      return kDocumentClosed;
    case gloox::ConnAuthenticationFailed:
      // SaslNotAuthorized gives kUnauthorized and any other reason kAuth; both report
      // QVDomainStatus_AuthError, so only the log text differs.
      return (auth == gloox::SaslNotAuthorized || auth == gloox::NonSaslNotAuthorized) ? kUnauthorized : kAuth;
    case gloox::ConnNoSupportedAuth:
      return kAuth;
    case gloox::ConnTlsFailed:
    case gloox::ConnTlsNotAvailable:
      return kTls;
    case gloox::ConnCompressionFailed:
      return kStream;
    case gloox::ConnIoError:
    case gloox::ConnConnectionRefused:
    case gloox::ConnDnsError:
    case gloox::ConnProxyAuthRequired:
    case gloox::ConnProxyAuthFailed:
    case gloox::ConnProxyNoSupportedAuth:
      return kSocket;
    case gloox::ConnOutOfMemory:
    case gloox::ConnNotConnected:
      return kConnectionClosed;
  }
  // Reached only by a value that no case names. With no default label, the compiler can warn when
  // an enumerator is left out.
  return kConnectionClosed;
}

const QVJingleXmppError::Entry* QVJingleXmppError::Find(Error error) {
  for (const Entry& entry : kTable) {
    if (entry.error == error) return &entry;
  }
  return nullptr;
}

const char* QVJingleXmppError::LogText(Error error) {
  const Entry* entry = Find(error);
  return entry ? entry->log_text : "";
}

// kTls gives QVDomainStatus_AuthError, but kSocket gives kNoStatus just as kNone does, so the
// status alone does not tell a failure from a normal end.
int QVJingleXmppError::StatusFor(Error error) {
  const Entry* entry = Find(error);
  return entry ? entry->status : kNoStatus;
}
