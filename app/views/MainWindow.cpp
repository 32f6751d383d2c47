#include "app/views/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/views/MenuMark.h"
#include "app/views/WindowPlacement.h"

MainWindow::MainWindow() {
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

  QMenu* setup = menuBar()->addMenu("Setup");
  const std::pair<MenuItem, const char*> items[] = {
      {MenuItem::kExtendMode, "Extend Mode"},   {MenuItem::kMirrorExtend, "Mirror Extend"},
      {MenuItem::kAutoAdjust, "Auto Adjust"},   {MenuItem::kAutoSave, "Auto Save OFF"},
      {MenuItem::kAutoSaveOn, "Auto Save On"},  {MenuItem::kAutoSaveOff, "Auto Save Off"},
      {MenuItem::kWebSetup, "Web Setup"},
  };
  for (const auto& item : items) {
    QAction* action = setup->addAction(item.second);
    const MenuItem which = item.first;
    connect(action, &QAction::triggered, this, [this, which] {
      if (on_menu_item) on_menu_item(which);
    });
    actions_[which] = action;
  }
  connect(video_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    if (on_video_selected) on_video_selected(index, video_->itemText(index).toStdString());
  });
  connect(audio_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    if (on_audio_selected) on_audio_selected(index, audio_->itemText(index).toStdString());
  });
}

MainWindow::~MainWindow() {
  if (on_escape_) qApp->removeEventFilter(this);
}

void MainWindow::HideWindow() { hide(); }

void MainWindow::CentreWithoutCloseAndZoom() { ::CentreWithoutCloseAndZoom(this); }

void MainWindow::SetTitle(const std::string& title) {
  setWindowTitle(QString::fromStdString(title));
}

void MainWindow::SetLogo(const std::string& image_name) {
  logo_->setObjectName(QString::fromStdString(image_name));
}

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
}

void MainWindow::MarkMenuItem(MenuItem item, bool marked) {
  actions_.at(item)->setIcon(marked ? MenuMarkIcon() : QIcon());
}

void MainWindow::SetMenuItemTitle(MenuItem item, const std::string& title) {
  actions_.at(item)->setText(QString::fromStdString(title));
}

void MainWindow::InstallEscapeMonitor(std::function<void()> on_escape) {
  if (!on_escape_) qApp->installEventFilter(this);
  on_escape_ = std::move(on_escape);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
  on_escape_();
  // Accepted, or the key would travel on to the parents (and here again).
  event->accept();
  return true;  // swallowed
}
