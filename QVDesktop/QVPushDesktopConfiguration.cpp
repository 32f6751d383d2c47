#include "QVDesktop/QVPushDesktopConfiguration.h"

namespace {

QVPushDesktopConfiguration g_pushDesktopConfiguration;

}  // namespace

QVPushDesktopConfiguration& QVPushDesktopConfiguration::Instance() { return g_pushDesktopConfiguration; }

QVPushDesktopConfiguration::QVPushDesktopConfiguration() { AddOption(kRequirement, QVObj(uint32_t(0))); }

QVPushDesktopConfiguration::~QVPushDesktopConfiguration() { RemoveOption(kRequirement); }

unsigned QVPushDesktopConfiguration::GetRequirement() {
  const QVObj value = GetOption(kRequirement);
  return value.GetType() == QVObj::TYPE_UINT32 ? value.GetUInt() : 0;
}
