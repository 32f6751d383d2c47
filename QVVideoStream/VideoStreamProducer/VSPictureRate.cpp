/*
 * Both named forms and the default go through one private constructor, which raises rates below 1
 * to 1, so that dividing by PerSecond() is defined.
 */
#include "QVVideoStream/VideoStreamProducer/VSPictureRate.h"

#include <algorithm>

#include "QVPlayer/QVFeatureBulletinBoard.h"

VSPictureRate VSPictureRate::Paced(int perSecond) { return VSPictureRate(true, perSecond); }

VSPictureRate VSPictureRate::Unpaced(int nominalPerSecond) { return VSPictureRate(false, nominalPerSecond); }

VSPictureRate::VSPictureRate() : VSPictureRate(true, QVFeatureBulletinBoard::kDefaultFPS) {}

VSPictureRate::VSPictureRate(bool paced, int perSecond) : m_bPaced(paced), m_PerSecond(std::max(perSecond, 1)) {}
