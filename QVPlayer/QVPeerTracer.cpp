/*
 * Holds just the tracer's virtual destructor, defined out of line.
 */
#include "QVPlayer/QVPeerTracer.h"

QVPeerTracer::~QVPeerTracer() = default;
