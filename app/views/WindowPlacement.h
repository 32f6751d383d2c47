#ifndef APP_VIEWS_WINDOWPLACEMENT_H_
#define APP_VIEWS_WINDOWPLACEMENT_H_

class QWidget;

// Takes the close and zoom buttons off a top-level window and centres it on
// its screen.
void CentreWithoutCloseAndZoom(QWidget* window);

#endif  // APP_VIEWS_WINDOWPLACEMENT_H_
