/*
 * Supplies the reception's virtual destructor and a constant state.
 */
#include "QVPlayer/QVPeerReception.h"

QVPeerReception::~QVPeerReception() = default;

int QVPeerReception::GetState() const { return 0; }
