/*
 * Shows the receivers in a table and passes what the user does to a PeerListWindowController.
 * Buttons, selection changes and double clicks go out through controller_, and do nothing while it
 * is null; the controller's side fills the table and the server box through the PeerListView
 * methods. Rows and servers are known by their position alone, so the table and the box must be
 * changed in step with the lists they mirror.
 */
#include "app/views/PeerListWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/core/PeerListWindowController.h"
#include "app/views/WindowPlacement.h"

PeerListWindow::PeerListWindow(const std::string& image_folder) : images_(image_folder) {
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QHBoxLayout();
  logo_ = new QLabel(this);
  title_ = new QLabel(this);
  QFont big = title_->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  title_->setFont(big);
  heading->addWidget(logo_);
  heading->addWidget(title_, 1);

  table_ = new QTableWidget(0, 3, this);
  table_->setHorizontalHeaderLabels({"Name", "IP", "Feature"});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // SelectedRow() and the selection reports use selectedRows(), which lists only rows selected in
  // full; choosing single cells would leave it empty.
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Tab goes on to the login controls: a table walks its cells with Tab,
  // which kept the keyboard in these read-only rows for good.
  table_->setTabKeyNavigation(false);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ReportSelection(); });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { InspectSelection(); });

  auto* login_line = new QHBoxLayout();
  select_server_ = new QComboBox(this);
  select_server_->setObjectName("selectServer");
  login_code_ = new QLineEdit(this);
  login_code_->setObjectName("m_LoginCode");
  login_code_->setPlaceholderText("Login code");
  login_line->addWidget(select_server_, 1);
  login_line->addWidget(login_code_);

  buttons_ = new QWidget(this);
  auto* button_line = new QHBoxLayout(buttons_);
  button_line->setContentsMargins(0, 0, 0, 0);
  login_line->addWidget(
      AddButton("login", "Login", [](PeerListWindowController& c) { c.loginServer(); }));
  // The lambdas capture nothing, so they convert to the plain function pointer that AddButton()
  // takes. The list's order is the order on screen.
  for (QPushButton* b :
       {AddButton("play", "Play", [](PeerListWindowController& c) { c.Play(); }),
        AddButton("pause", "Pause", [](PeerListWindowController& c) { c.Suspend(); }),
        AddButton("resume", "Resume", [](PeerListWindowController& c) { c.Resume(); }),
        AddButton("stop", "Stop", [](PeerListWindowController& c) { c.Stop(); }),
        AddButton("add", "+", [](PeerListWindowController& c) { c.add(); }),
        AddButton("remove", "-", [](PeerListWindowController& c) { c.remove(); }),
        AddButton("exit", "Exit", [](PeerListWindowController& c) { c.ExitApp(); })}) {
    button_line->addWidget(b);
  }

  version_ = new QLabel(this);
  version_->setAlignment(Qt::AlignRight);
  notice_ = new QLabel(this);
  notice_->setWordWrap(true);
  // Lets the user copy the notice's text.
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notice_->hide();
  layout->addLayout(heading);
  layout->addWidget(table_);
  layout->addLayout(login_line);
  layout->addWidget(buttons_);
  layout->addWidget(notice_);
  layout->addWidget(version_);
  resize(560, 400);
}

// The action becomes the object name by which button() finds the widget again, so it must be
// unique among the buttons. The controller is looked up at each click, so it may be set or
// replaced after construction.
QPushButton* PeerListWindow::AddButton(const char* action, const char* text,
                                       void (*run)(PeerListWindowController&)) {
  auto* b = new QPushButton(text, this);
  b->setObjectName(action);
  connect(b, &QPushButton::clicked, this, [this, run] {
    if (controller_) run(*controller_);
  });
  return b;
}

QPushButton* PeerListWindow::button(const char* action) {
  return findChild<QPushButton*>(action);
}

// Kept as a plain pointer and not owned: set it to null, or to another controller, before the
// present one is destroyed.
void PeerListWindow::SetController(PeerListWindowController* controller) {
  controller_ = controller;
}

void PeerListWindow::ShowWindow(const std::string& title) {
  const QString text = QString::fromStdString(title);
  setWindowTitle(text);
  // Placed before the first show(), so the window does not appear elsewhere and then jump.
  if (!placed_) {
    CentreWithoutCloseAndZoom(this);
    placed_ = true;
  }
  show();
  raise();
}

void PeerListWindow::HideWindow() { hide(); }

void PeerListWindow::SetAppInfo(const std::string& name, const std::string& logo_image,
                                const std::string& version) {
  title_->setText(QString::fromStdString(name));
  // Named like the main window's logo: the image is the installation's.
  logo_->setObjectName(QString::fromStdString(logo_image));
  logo_->setAccessibleName(QString::fromStdString(logo_image));
  logo_->setPixmap(images_.Pixmap(logo_image));
  version_->setText(QString::fromStdString(version));
}

// An empty text hides the label, so it takes no room in the layout.
void PeerListWindow::ShowNotice(const std::string& text) {
  notice_->setText(QString::fromStdString(text));
  notice_->setVisible(!text.empty());
}

// One box is made on first use and then reused. A second alert while the first is open replaces
// its text instead of stacking another box.
void PeerListWindow::ShowAlert(const std::string& message, const std::string& informative) {
  if (!alert_) {
    alert_ = new QMessageBox(QMessageBox::Warning, windowTitle(), QString(), QMessageBox::Ok, this);
    alert_->setWindowModality(Qt::ApplicationModal);
  }
  alert_->setText(QString::fromStdString(message));
  alert_->setInformativeText(QString::fromStdString(informative));
  // Shown without a nested loop: the caller (a timer) goes on at once.
  alert_->show();
}

void PeerListWindow::CloseAlert() {
  // Hidden, not deleted, so the next ShowAlert() can use it again.
  if (alert_) alert_->hide();
}

// Appends at the end: with two rows present, rowCount() is 2, which is the new row's index. All
// three cells get an item because InspectSelection() reads each one without a null test.
void PeerListWindow::AddRow(const PeerRow& row) {
  const int index = table_->rowCount();
  table_->insertRow(index);
  table_->setItem(index, 0, new QTableWidgetItem(QString::fromStdString(row.name)));
  table_->setItem(index, 1, new QTableWidgetItem(QString::fromStdString(row.ip)));
  table_->setItem(index, 2, new QTableWidgetItem(QString::fromStdString(row.feature)));
}

// The rows below move up: after row 1 goes, the old row 2 is row 1. Remove several from the
// highest index down.
void PeerListWindow::RemoveRow(int index) { table_->removeRow(index); }

// Dropping the row count keeps the column headers, which clear() would remove as well.
void PeerListWindow::RemoveAllRows() { table_->setRowCount(0); }

// Gives the topmost selected row, or -1 when none is selected. Qt does not promise an order for
// selectedRows(), so with rows 4 and 1 selected the loop looks for the smallest and returns 1.
int PeerListWindow::SelectedRow() const {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  int first = rows.front().row();
  for (const QModelIndex& row : rows) first = std::min(first, row.row());
  return first;
}

void PeerListWindow::AddServerName(const std::string& name) {
  select_server_->addItem(QString::fromStdString(name));
}

void PeerListWindow::RemoveServerName(int index) { select_server_->removeItem(index); }

void PeerListWindow::RemoveAllServerNames() { select_server_->clear(); }

void PeerListWindow::SelectServer(int index) { select_server_->setCurrentIndex(index); }

// Gives -1 while the box is empty.
int PeerListWindow::SelectedServer() const { return select_server_->currentIndex(); }

std::string PeerListWindow::LoginCode() const { return login_code_->text().toStdString(); }

// Runs on every selection change and sends the full selection, not the difference. Rows 3 and 1 go
// out as {1, 3}, and a cleared selection as an empty list.
void PeerListWindow::ReportSelection() {
  if (!controller_) return;
  std::vector<int> rows;
  for (const QModelIndex& row : table_->selectionModel()->selectedRows()) rows.push_back(row.row());
  std::sort(rows.begin(), rows.end());
  controller_->SelectionIndexesChanged(rows);
}

// Hands over the selected rows as shown, rebuilt from the cell texts and ordered from top to
// bottom.
void PeerListWindow::InspectSelection() {
  if (!controller_) return;
  std::vector<int> indexes;
  for (const QModelIndex& row : table_->selectionModel()->selectedRows()) indexes.push_back(row.row());
  std::sort(indexes.begin(), indexes.end());
  std::vector<PeerRow> rows;
  for (int i : indexes) {
    rows.push_back(PeerRow{table_->item(i, 0)->text().toStdString(),
                           table_->item(i, 1)->text().toStdString(),
                           table_->item(i, 2)->text().toStdString()});
  }
  controller_->inspect(rows);
}

// The window closes whatever on_close does. HideWindow() does not come through here, so hiding
// from code does not run on_close.
void PeerListWindow::closeEvent(QCloseEvent* event) {
  if (on_close) on_close();
  event->accept();
}
