#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_SIGNALINGPROTOCOL_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_SIGNALINGPROTOCOL_H_

namespace cricket {

// The two forms of session XML a content client is asked to read and write.
// The numbers are the ones the content clients compare against: 1 is the
// older Gingle form, anything else the XEP-0166 (Jingle) form.
enum SignalingProtocol {
  PROTOCOL_JINGLE = 0,
  PROTOCOL_GINGLE = 1,
  PROTOCOL_HYBRID = 2,
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_SIGNALINGPROTOCOL_H_
