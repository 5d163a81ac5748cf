#include "ui/main_window/MainWindow.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QDialog>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/NamedColors.h"
#include "ui/main_window/ColorAssets.h"

namespace pelomar {

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

void tint(QLabel* label, const NamedColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, assetColor(color));
    label->setPalette(palette);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : PelomarWindow(parent),
      status_(new QLabel),
      showFileName_(new QLabel),
      showFileDate_(new QLabel),
      output_(new QLabel),
      log_(new QPlainTextEdit) {
    setWindowTitle("Pelomar");
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    auto* line = new QHBoxLayout;
    status_->setObjectName("statusText");
    showFileName_->setObjectName("showFileName");
    showFileDate_->setObjectName("showFileDate");
    output_->setObjectName("outputState");
    line->addWidget(status_);
    line->addStretch();
    line->addWidget(showFileName_);
    line->addWidget(showFileDate_);
    line->addStretch();
    line->addWidget(output_);
    column->addLayout(line);

    log_->setObjectName("logging");
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    log_->setFont(font);
    column->addWidget(log_, 1);
    setCentralWidget(central);
    resize(900, 600);
}

MainWindow::~MainWindow() = default;

void MainWindow::showStatus(const std::string& value, const NamedColor& color) {
    status_->setText(text(value));
    tint(status_, color);
}

void MainWindow::showShowFileInfo(const std::string& name, const std::string& date) {
    showFileName_->setText(text(name));
    showFileDate_->setText(text(date));
    setWindowTitle("Pelomar - " + text(name));
}

void MainWindow::setOutputRunning(bool running) {
    output_->setText(running ? "Output Started" : "Output Stopped");
    tint(output_, running ? greenColor() : redColor());
}

void MainWindow::setLogConsoleVisible(bool visible) { log_->setVisible(visible); }

void MainWindow::appendLog(const std::string& line) {
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text(line));
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void MainWindow::removeLogPrefix(std::size_t characters) {
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, static_cast<int>(characters));
    cursor.removeSelectedText();
}

void MainWindow::showLoadingSheet(LoadingSheet form) {
    if (!sheet_) {
        sheet_ = new QDialog(this, Qt::Sheet);
        sheet_->setWindowModality(Qt::WindowModal);
        sheetText_ = new QLabel(sheet_);
        sheetText_->setObjectName("loadingText");
        auto* layout = new QVBoxLayout(sheet_);
        layout->addWidget(sheetText_);
    }
    sheetText_->setText(form == LoadingSheet::opening ? "Opening Show..." : "Starting Networking...");
    sheet_->show();
}

void MainWindow::closeLoadingSheet() {
    if (sheet_) sheet_->hide();
}

QString MainWindow::statusText() const { return status_->text(); }
QString MainWindow::showFileName() const { return showFileName_->text(); }
QString MainWindow::showFileDate() const { return showFileDate_->text(); }
QString MainWindow::outputText() const { return output_->text(); }
QString MainWindow::logText() const { return log_->toPlainText(); }
bool MainWindow::isLoadingSheetVisible() const { return sheet_ && sheet_->isVisible(); }

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeHandler_ && !closeHandler_()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace pelomar
