#ifndef QVPLAYER_QVPLAYERCONFIGURATION_H_
#define QVPLAYER_QVPLAYERCONFIGURATION_H_

#include <string>

#include "common/QVConfigurable.h"

// The player's options; one instance for the process, made at start-up so
// its keys hear posts from the first moment.
class QVPlayerConfiguration : public QVConfigurable {
 public:
  static constexpr const char* kDesktopEnable = "QV_Desktop_Enable";
  static constexpr const char* kCamEnable = "QV_Cam_Enable";
  // The account a peer must present to this host; empty means no account,
  // and then the host serves nobody.
  static constexpr const char* kDesktopUserName = "QV_Desktop_UserName";
  static constexpr const char* kDesktopPassword = "QV_Desktop_Password";
  // Empty means no log file.
  static constexpr const char* kLogFile = "QV_Player_Config_LogFile";

  static QVPlayerConfiguration& Instance();

  QVPlayerConfiguration();
  ~QVPlayerConfiguration() override;

  // The option's text; empty when it holds no text.
  std::string GetText(const std::string& name);
  // The option's bool; `fallback` when it holds no bool.
  bool GetFlag(const std::string& name, bool fallback);

  // "QVPlayer.log" in the state folder; empty when there is none.
  static std::string DefaultLogFile();
  // $XDG_STATE_HOME/qvsender when that is an absolute path, else
  // ~/.local/state/qvsender; empty when no home folder is known.
  static std::string StateFolder();
};

#endif  // QVPLAYER_QVPLAYERCONFIGURATION_H_
