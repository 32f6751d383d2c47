#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_GENERICVRCONFIG_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_GENERICVRCONFIG_H_

#include <mutex>
#include <string>

#include "common/QVConfigurable.h"

class VSVideoReaderGeneric;

// The generic video reader's frame rate ("QV_Feature_Video_FPS"; 999: the
// feature's rate). One instance for the process; a change reaches the most
// recently made reader at once.
class GenericVRConfig : public QVConfigurable {
 public:
  static constexpr const char* kVideoFPS = "QV_Feature_Video_FPS";
  static constexpr int kFeatureRate = 999;

  static GenericVRConfig& Instance();

  GenericVRConfig();
  ~GenericVRConfig() override;

  // The configured rate; kFeatureRate when it holds no 32-bit integer.
  int GetVideoFPS();
  // The reader that hears changes from now on; null: none.
  void SetReader(VSVideoReaderGeneric* reader);
  // Forgets `reader` if it is the one that hears changes.
  void ForgetReader(VSVideoReaderGeneric* reader);

 protected:
  void OnOptionChanged(const std::string& name, const QVObj& value) override;

 private:
  // Guards m_pReader against the reader's destruction while a change is
  // passed on; held during the hand-over, which only stores the rate.
  std::mutex m_Mutex;
  VSVideoReaderGeneric* m_pReader = nullptr;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_GENERICVRCONFIG_H_
