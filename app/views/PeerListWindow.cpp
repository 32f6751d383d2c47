#include "app/views/PeerListWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/views/WindowPlacement.h"

PeerListWindow::PeerListWindow() {
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(this);
  QFont big = title_->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  title_->setFont(big);
  table_ = new QTableWidget(0, 3, this);
  table_->setHorizontalHeaderLabels({"Name", "IP", "Feature"});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  select_server_ = new QComboBox(this);
  notice_ = new QLabel(this);
  notice_->setWordWrap(true);
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notice_->hide();
  layout->addWidget(title_);
  layout->addWidget(table_);
  layout->addWidget(select_server_);
  layout->addWidget(notice_);
  resize(560, 400);
}

void PeerListWindow::ShowWindow(const std::string& title) {
  const QString text = QString::fromStdString(title);
  setWindowTitle(text);
  title_->setText(text);
  CentreWithoutCloseAndZoom(this);
  show();
}

void PeerListWindow::ShowNotice(const std::string& text) {
  notice_->setText(QString::fromStdString(text));
  notice_->setVisible(!text.empty());
}

void PeerListWindow::AddReceiver(const std::string& name, const std::string& address,
                                 const std::string& feature) {
  const int row = table_->rowCount();
  table_->insertRow(row);
  table_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(name)));
  table_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(address)));
  table_->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(feature)));
  select_server_->addItem(QString::fromStdString(name));
  select_server_->setCurrentIndex(0);
}

void PeerListWindow::closeEvent(QCloseEvent* event) {
  if (on_close) on_close();
  event->accept();
}
