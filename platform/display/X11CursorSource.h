// The X server's cursor through XFixes. The picture is fetched again only
// after XFixes reports that the cursor changed, so asking every frame costs
// a look at the event queue; the position is one XQueryPointer.
#pragma once

#include <memory>
#include <string>

#include "platform/display/CursorSource.h"
#include "platform/display/X11Connection.h"

namespace qvplatform {

class X11CursorSource : public CursorSource {
 public:
  // Null when it cannot connect or the server lacks XFixes 2.
  static std::unique_ptr<X11CursorSource> Open(const std::string& name);

  bool CurrentImage(CursorImage& image) override;
  bool Position(int32_t& x, int32_t& y) override;

 private:
  X11CursorSource(std::unique_ptr<X11Connection> connection, int eventBase);
  bool CursorChanged();
  bool FetchImage();

  std::unique_ptr<X11Connection> connection_;
  int eventBase_;
  bool fetched_ = false;
  CursorImage cached_;
};

}  // namespace qvplatform
