/*
 * Names the worker thread at construction, before it can be started.
 */
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoder.h"

VSVideoEncoder::VSVideoEncoder() { SetName("VSVideoEncoder", this); }
