#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_CAPTUREREADERERROR_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_CAPTUREREADERERROR_H_

#include <stdexcept>
#include <string>

// Thrown by an operation of a capture-reader or render interface that the
// concrete class should have supplied: calling it is a programming error,
// never a run-time condition to recover from.
class CaptureReaderError : public std::logic_error {
 public:
  explicit CaptureReaderError(const std::string& operation)
      : std::logic_error("You must override " + operation + " in a subclass"), m_Operation(operation) {}

  const std::string& Operation() const { return m_Operation; }

 private:
  std::string m_Operation;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_CAPTUREREADERERROR_H_
