/*
 * Centres within the screen area that panels leave free, measuring the window with its frame.
 */
#include "app/views/WindowPlacement.h"

#include <QScreen>
#include <QWidget>

void CentreWithoutCloseAndZoom(QWidget* window) {
  // setWindowFlags hides a window that is already showing, so it must be shown again afterwards.
  window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowMinimizeButtonHint);
  if (QScreen* screen = window->screen()) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
}
