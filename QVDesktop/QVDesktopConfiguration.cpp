#include "QVDesktop/QVDesktopConfiguration.h"

namespace {

QVDesktopConfiguration g_desktopConfiguration;

}  // namespace

QVDesktopConfiguration& QVDesktopConfiguration::Instance() { return g_desktopConfiguration; }

QVDesktopConfiguration::QVDesktopConfiguration() { AddOption(kRequirement, QVObj(uint32_t(0))); }

QVDesktopConfiguration::~QVDesktopConfiguration() { RemoveOption(kRequirement); }

unsigned QVDesktopConfiguration::GetRequirement() {
  const QVObj value = GetOption(kRequirement);
  return value.GetType() == QVObj::TYPE_UINT32 ? value.GetUInt() : 0;
}
