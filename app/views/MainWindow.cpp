/*
 * Builds the main window and translates between Qt widgets and the application's callbacks. User
 * actions go out through the on_ members, which are tested when used and so may be set after
 * construction. Changes come back through the setters, which find menu entries in actions_, the
 * map that Register() fills while the constructor builds the setup menu. The setup button does not
 * open that menu by itself; PopUpSetupMenu() does. Message boxes never block the caller, and
 * Escape is caught by a filter on the whole application.
 */
#include "app/views/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app/views/InternetAccountPanel.h"
#include "app/views/WindowPlacement.h"

MainWindow::MainWindow(const std::string& image_folder) : images_(image_folder) {
  auto* centre = new QWidget(this);
  auto* layout = new QVBoxLayout(centre);
  logo_ = new QLabel(centre);
  video_ = new QComboBox(centre);
  video_->setObjectName("videoDevicePopUp");
  audio_ = new QComboBox(centre);
  audio_->setObjectName("audioDevicePopUp");
  layout->addWidget(logo_);
  layout->addWidget(video_);
  layout->addWidget(audio_);
  setCentralWidget(centre);

  auto* buttons = new QHBoxLayout;
  play_button_ = new QPushButton(centre);
  play_button_->setObjectName("playButton");
  setup_button_ = new QPushButton("Setup", centre);
  setup_button_->setObjectName("setupButton");
  buttons->addWidget(play_button_);
  buttons->addWidget(setup_button_);
  layout->addLayout(buttons);
  account_panel_ = new InternetAccountPanel(centre);
  layout->addWidget(account_panel_);
  // A starting look, so the button has an image or a text before the application first sets one.
  SetPlayButton("MAC_PLAY.png", "Play");
  connect(play_button_, &QPushButton::clicked, this, [this] {
    if (on_play_button) on_play_button();
  });
  connect(setup_button_, &QPushButton::clicked, this, [this] {
    if (on_setup_button) on_setup_button();
  });
  BuildSetupMenu();

  // QComboBox emits activated only for a choice made by the user. Filling the list from code
  // therefore does not come back as a selection, which currentIndexChanged would cause.
  connect(video_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    if (on_video_selected) on_video_selected(index, video_->itemText(index).toStdString());
  });
  connect(audio_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    if (on_audio_selected) on_audio_selected(index, audio_->itemText(index).toStdString());
  });
}

namespace {

// There is no default case, so a compiler that checks enum switches can point out an item without
// a title. The return after the switch covers values outside the enum.
const char* Title(MenuItem item) {
  switch (item) {
    case MenuItem::kExtendMode: return "Extend Mode";
    case MenuItem::kMirrorExtend: return "Mirror Extend";
    case MenuItem::kAutoAdjust: return "Auto Adjust";
    case MenuItem::kAutoSave: return "Auto Save OFF";
    case MenuItem::kAutoSaveOn: return "Auto Save On";
    case MenuItem::kAutoSaveOff: return "Auto Save Off";
    case MenuItem::kWebSetup: return "Web Setup";
    case MenuItem::kPlay: return "Play";
    case MenuItem::kStop: return "Stop";
    case MenuItem::kShowInfo: return "Show Info";
    case MenuItem::kWebRemote: return "Web Remote";
    case MenuItem::kBackToSelectServer: return "Back to Receiver List";
    case MenuItem::kHDMI: return "HDMI";
    case MenuItem::kVGA: return "VGA";
    case MenuItem::kNTSC: return "NTSC";
    case MenuItem::kPAL: return "PAL";
    case MenuItem::k480P: return "480P";
    case MenuItem::k576P: return "576P";
    case MenuItem::k720P_50HZ: return "720P 50Hz";
    case MenuItem::k720P_60HZ: return "720P 60Hz";
    case MenuItem::k1080I_50HZ: return "1080I 50Hz";
    case MenuItem::k1080I_60HZ: return "1080I 60Hz";
    case MenuItem::k1080P_50HZ: return "1080P 50Hz";
    case MenuItem::k1080P_60HZ: return "1080P 60Hz";
    case MenuItem::k800X600: return "800x600";
    case MenuItem::k1024X768: return "1024x768";
    case MenuItem::k1280X800: return "1280x800";
    case MenuItem::k1280X1024: return "1280x1024";
    case MenuItem::k1366X768: return "1366x768";
    case MenuItem::kAutoRatio: return "Auto";
    case MenuItem::kPanScan: return "Pan Scan";
    case MenuItem::kLetterBox: return "Letter Box";
    case MenuItem::k16_10: return "16:10";
    case MenuItem::k16_9: return "16:9";
    // Empty at first: the text arrives through SetMenuItemTitle().
    case MenuItem::kCurrentMode: return "";
    case MenuItem::kDisplayMode: return "Display Mode";
    case MenuItem::kMirrorMode: return "Mirror Mode";
    case MenuItem::kMirrorMain: return "Mirror Main";
    case MenuItem::kMirrorSpecificArea: return "Mirror Specific Area";
    case MenuItem::kZoomIn: return "Zoom In";
    case MenuItem::kBackToMirror: return "Back to Mirror";
    case MenuItem::kAutoAdjOn: return "Auto Adjust On";
    case MenuItem::kAutoAdjOff: return "Auto Adjust Off";
  }
  return "";
}

}  // namespace

// Runs once, from the constructor. An item must be added here before any setter names it, because
// the setters use actions_.at(), which throws for an item that was not registered.
void MainWindow::BuildSetupMenu() {
  setup_menu_ = new QMenu(this);
  setup_menu_->setObjectName("setupMenu");
  QMenu* m = setup_menu_;
  AddItems(m, {MenuItem::kPlay, MenuItem::kStop, MenuItem::kShowInfo});
  m->addSeparator();
  AddCurrentModeItem(m);
  AddSubmenu(m, MenuItem::kDisplayMode,
             {MenuItem::kMirrorMode, MenuItem::kMirrorMain, MenuItem::kMirrorExtend,
              MenuItem::kExtendMode});
  AddItems(m, {MenuItem::kMirrorSpecificArea, MenuItem::kZoomIn, MenuItem::kBackToMirror,
               MenuItem::kAutoAdjust, MenuItem::kAutoAdjOn, MenuItem::kAutoAdjOff});
  m->addSeparator();
  AddSubmenu(m, MenuItem::kHDMI,
             {MenuItem::kNTSC, MenuItem::kPAL, MenuItem::k480P, MenuItem::k576P,
              MenuItem::k720P_50HZ, MenuItem::k720P_60HZ, MenuItem::k1080I_50HZ,
              MenuItem::k1080I_60HZ, MenuItem::k1080P_50HZ, MenuItem::k1080P_60HZ});
  AddSubmenu(m, MenuItem::kVGA,
             {MenuItem::k800X600, MenuItem::k1024X768, MenuItem::k1280X800,
              MenuItem::k1280X1024, MenuItem::k1366X768});
  // This submenu has no MenuItem of its own, so its entries can be hidden or marked but the
  // submenu as a whole cannot be reached through actions_.
  QMenu* aspect = m->addMenu("Aspect Ratio");
  AddItems(aspect, {MenuItem::kAutoRatio, MenuItem::kPanScan, MenuItem::kLetterBox,
                    MenuItem::k16_10, MenuItem::k16_9});
  m->addSeparator();
  AddItems(m, {MenuItem::kAutoSave, MenuItem::kAutoSaveOn, MenuItem::kAutoSaveOff,
               MenuItem::kWebSetup, MenuItem::kWebRemote, MenuItem::kBackToSelectServer});
  // Shown while playing only.
  for (MenuItem item : {MenuItem::kCurrentMode, MenuItem::kZoomIn, MenuItem::kBackToMirror}) {
    actions_.at(item)->setVisible(false);
  }
}

// Makes an action reachable by its MenuItem and reports its trigger with that item. The object
// name is built from the enum's number, for example "menuItem3" for the value 3, so reordering the
// enum changes the names. Registering an item twice would leave only the later action in the map.
void MainWindow::Register(MenuItem item, QAction* action) {
  action->setObjectName(QString("menuItem%1").arg(static_cast<int>(item)));
  connect(action, &QAction::triggered, this, [this, item] {
    if (on_menu_item) on_menu_item(item);
  });
  actions_[item] = action;
}

void MainWindow::AddItems(QMenu* menu, std::initializer_list<MenuItem> items) {
  for (MenuItem item : items) Register(item, menu->addAction(Title(item)));
}

void MainWindow::AddSubmenu(QMenu* menu, MenuItem item, std::initializer_list<MenuItem> items) {
  QMenu* submenu = menu->addMenu(Title(item));
  AddItems(submenu, items);
  // The submenu's own action is registered under the item, so hiding or renaming that item acts on
  // the whole submenu entry.
  Register(item, submenu->menuAction());
}

void MainWindow::AddCurrentModeItem(QMenu* menu) {
  // A plain item cannot carry its own text colour: a label can.
  auto* item = new QWidgetAction(menu);
  current_mode_label_ = new QLabel(menu);
  current_mode_label_->setObjectName("currentModeLabel");
  QFont font("Arial", 16);
  font.setWeight(QFont::Normal);
  current_mode_label_->setFont(font);
  QPalette palette = current_mode_label_->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  current_mode_label_->setPalette(palette);
  current_mode_label_->setContentsMargins(8, 2, 8, 2);
  // The action takes ownership of the label, and the menu shows the label in place of the action's
  // text.
  item->setDefaultWidget(current_mode_label_);
  menu->addAction(item);
  Register(MenuItem::kCurrentMode, item);
}

// The filter is removed while on_escape_ still exists, since eventFilter() calls it. The window
// has to be destroyed before the QApplication, because qApp is used here.
MainWindow::~MainWindow() {
  if (on_escape_) qApp->removeEventFilter(this);
}

void MainWindow::HideWindow() { hide(); }

// The leading :: picks the free function; without it the name would resolve to this method, which
// takes no argument.
void MainWindow::CentreWithoutCloseAndZoom() { ::CentreWithoutCloseAndZoom(this); }

void MainWindow::SetTitle(const std::string& title) {
  setWindowTitle(QString::fromStdString(title));
}

// The image name also becomes the object name and accessible name, so the label can still be
// identified when the pixmap is empty.
void MainWindow::SetLogo(const std::string& image_name) {
  logo_->setObjectName(QString::fromStdString(image_name));
  logo_->setAccessibleName(QString::fromStdString(image_name));
  logo_->setPixmap(images_.Pixmap(image_name));
}

// Replaces the whole list and then selects by text. With the titles "Default", "Cam A" and "Cam
// B", selecting "Cam B" gives index 2. A text that is not in the list leaves the first entry
// current, and among equal titles the first one is chosen.
void MainWindow::Fill(QComboBox* pop_up, const std::vector<std::string>& titles,
                      const std::string& selected) {
  pop_up->clear();
  for (const std::string& title : titles) pop_up->addItem(QString::fromStdString(title));
  pop_up->setCurrentText(QString::fromStdString(selected));
}

void MainWindow::FillVideoDevices(const std::vector<std::string>& titles,
                                  const std::string& selected) {
  Fill(video_, titles, selected);
}

void MainWindow::FillAudioDevices(const std::vector<std::string>& titles,
                                  const std::string& selected) {
  Fill(audio_, titles, selected);
}

void MainWindow::SetMenuItemVisible(MenuItem item, bool visible) {
  actions_.at(item)->setVisible(visible);
  // A menu lays out the widgets of its visible items only: the label of a
  // hidden one would stay where it was, over the row that takes its place.
  if (item == MenuItem::kCurrentMode) current_mode_label_->setVisible(visible);
}

void MainWindow::MarkMenuItem(MenuItem item, bool marked) {
  // An empty QIcon takes the mark away.
  actions_.at(item)->setIcon(marked ? QIcon(images_.Pixmap(AppImages::kMenuMark)) : QIcon());
}

void MainWindow::SetMenuItemTitle(MenuItem item, const std::string& title) {
  actions_.at(item)->setText(QString::fromStdString(title));
  // The label does not follow its action's text, so both are set.
  if (item == MenuItem::kCurrentMode) current_mode_label_->setText(QString::fromStdString(title));
}

// show() alone may leave an already open window behind others; raise() lifts it and
// activateWindow() asks for the keyboard focus.
void MainWindow::ShowWindow() {
  show();
  raise();
  activateWindow();
}

void MainWindow::SetPlayButton(const std::string& image_name, const std::string& tooltip) {
  const QString text = QString::fromStdString(tooltip);
  const QPixmap image = images_.Pixmap(image_name);
  play_button_->setProperty("imageName", QString::fromStdString(image_name));
  play_button_->setIcon(QIcon(image));
  // Drawn at the image's own size, not the style's usual icon size.
  play_button_->setIconSize(image.size());
  // The image says it; without one the text must.
  play_button_->setText(image.isNull() ? text : QString());
  play_button_->setToolTip(text);
  play_button_->setAccessibleName(text);
}

// The button and the menu's Play entry are two ways to the same command, so they are switched
// together.
void MainWindow::SetPlayEnabled(bool enabled) {
  play_button_->setEnabled(enabled);
  actions_.at(MenuItem::kPlay)->setEnabled(enabled);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A hidden main window would leave a cast that nobody can see or stop.
  event->ignore();
  if (on_close) on_close();
}

// popup() returns at once, unlike exec(). With the button's top-left corner at (300, 500) on the
// screen, the menu is asked to open at (300, 460); Qt moves it if it would not fit there.
void MainWindow::PopUpSetupMenu() {
  // At the button's left edge, 40 points above its top.
  setup_menu_->popup(setup_button_->mapToGlobal(QPoint(0, -40)));
}

// The box lives on the heap and deletes itself when closed, because this method returns while it
// is still open. Each call makes a new box, so several can be open together.
void MainWindow::ShowAlert(const std::string& message, const std::string& informative) {
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), QString::fromStdString(message),
                              QMessageBox::Ok, this);
  box->setInformativeText(QString::fromStdString(informative));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
}

void MainWindow::PresentError(const std::string& domain, int code, const std::string& description) {
  auto* box = new QMessageBox(QMessageBox::Critical, windowTitle(),
                              QString::fromStdString(description), QMessageBox::Ok, this);
  // A domain "Network" with code 5 reads "Network (5)".
  box->setInformativeText(QString::fromStdString(domain) + " (" + QString::number(code) + ")");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
}

// Asks a question that blocks only this window and answers later through on_end: 1 for the default
// button, 0 for the alternate one. An empty alternate_button gives a sheet with a single button.
void MainWindow::ShowSheet(const std::string& message, const std::string& informative,
                           const std::string& default_button, const std::string& alternate_button,
                           std::function<void(int code)> on_end) {
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), QString::fromStdString(message),
                              QMessageBox::NoButton, this);
  box->setInformativeText(QString::fromStdString(informative));
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* yes = box->addButton(QString::fromStdString(default_button), QMessageBox::AcceptRole);
  box->setDefaultButton(yes);
  if (!alternate_button.empty()) {
    // Escape and the title bar's close count as the alternate button, so dismissing a two-button
    // sheet gives 0.
    box->setEscapeButton(
        box->addButton(QString::fromStdString(alternate_button), QMessageBox::RejectRole));
  }
  // Closed without a button: the default when it is the only answer.
  const bool only_default = alternate_button.empty();
  // on_end is copied into the connection because the sheet outlives this call. With one button, no
  // clicked button still means 1; with two, it means 0.
  connect(box, &QMessageBox::finished, this, [box, yes, only_default, on_end] {
    const bool accepted = box->clickedButton() == yes || (only_default && !box->clickedButton());
    if (on_end) on_end(accepted ? 1 : 0);
  });
  box->setWindowModality(Qt::WindowModal);
  box->show();
}

// StrictMode leaves a malformed address invalid instead of repairing it. True means the desktop
// took the request, not that the page loaded.
bool MainWindow::OpenUrl(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

// A filled on_escape_ also records that the filter is installed, so it is tested before it is
// assigned. A later call only swaps the callback. Pass a callable function: eventFilter() calls it
// untested.
void MainWindow::InstallEscapeMonitor(std::function<void()> on_escape) {
  if (!on_escape_) qApp->installEventFilter(this);
  on_escape_ = std::move(on_escape);
}

// Sees the events of every object in the application, so the cheap type test comes first and
// everything not wanted passes on with false.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Dialogs and menus are windows of their own, so Escape still closes them. Objects that are not
  // widgets, such as the native window that gets the key first, are passed over, which keeps one
  // press from counting twice.
  if (!widget || widget->window() != this) return false;
  if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
  on_escape_();
  // Accepted, or the key would travel on to the parents (and here again).
  event->accept();
  return true;  // swallowed
}
