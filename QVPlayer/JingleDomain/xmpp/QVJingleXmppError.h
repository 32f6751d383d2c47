#ifndef QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLEXMPPERROR_H_
#define QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLEXMPPERROR_H_

#include <gloox/gloox.h>

// Why an XMPP stream ended, in the domain's own terms, with the log text and
// the domain status each one reports. Made from gloox's reasons by FromGloox;
// used on the signalling thread.
//
// gloox's reason                                   -> error
//   ConnNoError, ConnUserDisconnected              -> kNone
//   ConnParseError                                 -> kXml
//   ConnStreamError, stream error:
//     StreamErrorNotAuthorized                     -> kUnauthorized
//     StreamErrorConnectionTimeout                 -> kNetworkTimeout
//     StreamErrorBadFormat, InvalidXml,
//     XmlNotWellFormed, RestrictedXml              -> kXml
//     StreamErrorUnsupportedVersion                -> kVersion
//     any other                                    -> kStream
//   ConnStreamVersionError                         -> kVersion
//   ConnStreamClosed                               -> kDocumentClosed
//   ConnAuthenticationFailed, auth error:
//     SaslNotAuthorized, NonSaslNotAuthorized      -> kUnauthorized
//     any other                                    -> kAuth
//   ConnNoSupportedAuth                            -> kAuth
//   ConnTlsFailed, ConnTlsNotAvailable             -> kTls
//   ConnCompressionFailed                          -> kStream
//   ConnIoError, ConnConnectionRefused,
//   ConnDnsError, ConnProxy*                       -> kSocket
//   ConnOutOfMemory, ConnNotConnected              -> kConnectionClosed
// Our own login time-out gives kNetworkTimeout, an account without a user
// or a domain part kMissingUsername.
//
// error                  status   log text (after the tag "OnXmppStateChange")
//   1 kXml                 -      ":XMPP Related Error Happened(ERROR_XMPP_XML)."
//   2 kStream              -      ":XMPP Related Error Happened(ERROR_XMPP_STREAM)."
//   3 kVersion             -      ":XMPP Related Error Happened(ERROR_XMPP_VERSION)."
//   4 kUnauthorized        4      ":XMPP Related Error Happened(ERROR_XMPP_UNAUTHORIZED)."
//   5 kTls                 4      ":XMPP Related Error Happened(ERROR_XMPP_TLS)."
//   6 kAuth                4      ":XMPP Related Error Happened(ERROR_XMPP_AUTH)."
//   7 kBind                -      ":XMPP Related Error Happened(ERROR_XMPP_BIND)."
//   8 kConnectionClosed    -      ":XMPP Related Error Happened(ERROR_XMPP_CONNECTION_CLOSED)."
//   9 kDocumentClosed      -      ":XMPP Related Error Happened(ERROR_XMPP_DOCUMENT_CLOSED)."
//  10 kSocket              -      ":XMPP Related Error Happened(ERROR_XMPP_SOCKET_CLOSED)."
//  11 kNetworkTimeout      5      ":XMPP Related Error Happened(ERROR_XMPP_NETWORK_TIMEOUT)."
//  12 kMissingUsername     4      ":XMPP Related Error Happened(ERROR_XMPP_MISSING_USERNAME)."
// A TLS failure reports 4: a server whose certificate does not verify (chain
// or name) has failed its authentication, and trying again will not help.
class QVJingleXmppError {
 public:
  enum Error {
    kNone = 0,
    kXml = 1,
    kStream = 2,
    kVersion = 3,
    kUnauthorized = 4,
    kTls = 5,
    kAuth = 6,
    kBind = 7,
    kConnectionClosed = 8,
    kDocumentClosed = 9,
    kSocket = 10,
    kNetworkTimeout = 11,
    kMissingUsername = 12,
  };
  static constexpr int kNoStatus = -1;

  static Error FromGloox(gloox::ConnectionError connection, gloox::StreamError stream,
                         gloox::AuthenticationError auth);
  // Empty for kNone.
  static const char* LogText(Error error);
  // The domain status to report, or kNoStatus.
  static int StatusFor(Error error);

 private:
  struct Entry {
    Error error;
    int status;
    const char* log_text;
  };
  static const Entry kTable[];
  static const Entry* Find(Error error);
};

#endif  // QVPLAYER_JINGLEDOMAIN_XMPP_QVJINGLEXMPPERROR_H_
