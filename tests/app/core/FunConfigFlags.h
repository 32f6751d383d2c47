#ifndef TESTS_APP_CORE_FUNCONFIGFLAGS_H_
#define TESTS_APP_CORE_FUNCONFIGFLAGS_H_

#include <string>

#include "app/core/FunConfigReader.h"

namespace qvtest {

// A reader's flags as one text, so that a failure shows them all at once:
// resolution, webpage, defaultwebpage, advance, extendmode, zoomin,
// streammodeswitch, autoadj as 0 or 1, a blank, then the version.
inline std::string FlagsOf(const FunConfigReader& r) {
  std::string flags;
  for (bool flag : {r.bResolution(), r.bWebPage(), r.bDefaultWebPage(), r.bAdvance(),
                    r.bExtendMode(), r.bZoomIn(), r.bStreamModeSwitch(), r.bAutoAdj()}) {
    flags += flag ? '1' : '0';
  }
  return flags + " " + r.Version();
}

}  // namespace qvtest

#endif  // TESTS_APP_CORE_FUNCONFIGFLAGS_H_
