#ifndef APP_VIEWS_MENUMARK_H_
#define APP_VIEWS_MENUMARK_H_

#include <QIcon>

// The image that marks a chosen menu item (a right-facing triangle); items
// are marked with it, never with a check mark.
QIcon MenuMarkIcon();

#endif  // APP_VIEWS_MENUMARK_H_
