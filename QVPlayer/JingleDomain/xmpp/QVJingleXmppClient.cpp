#include "QVPlayer/JingleDomain/xmpp/QVJingleXmppClient.h"

// What gloox's own does, less the presence it sends first.
void QVJingleXmppClient::rosterFilled() {
  notifyStreamEvent(gloox::StreamEventFinished);
  notifyOnConnect();
}
