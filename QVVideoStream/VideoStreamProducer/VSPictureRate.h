#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPICTURERATE_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPICTURERATE_H_

// The picture rate of a play: the one value that the video reader paces to,
// the H.264 stream states and the transport stream names, chosen once as
// the play is built (the producer's build context holds it) so that what
// the stream states is what the reader holds.
//
// Paced: the reader takes picture k at k / PerSecond() seconds after the
// first, and the stream states that rate as fixed. Unpaced: the reader takes
// a picture as soon as the encoder and the receiver's pace word let it, so
// the receiver sets the rate; PerSecond() is then only the nominal rate the
// encoder shares its bits out by, and the stream states it as not fixed.
class VSPictureRate {
 public:
  static VSPictureRate Paced(int perSecond);
  static VSPictureRate Unpaced(int nominalPerSecond);

  // Paced at the feature's default rate.
  VSPictureRate();

  bool IsPaced() const { return m_bPaced; }
  // Pictures a second: the paced rate, or the nominal one; at least 1.
  int PerSecond() const { return m_PerSecond; }

  bool operator==(const VSPictureRate& other) const {
    return m_bPaced == other.m_bPaced && m_PerSecond == other.m_PerSecond;
  }
  bool operator!=(const VSPictureRate& other) const { return !(*this == other); }

 private:
  VSPictureRate(bool paced, int perSecond);

  bool m_bPaced;
  int m_PerSecond;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPICTURERATE_H_
