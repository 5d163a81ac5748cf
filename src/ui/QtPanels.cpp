#include "ui/QtPanels.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include <vector>

namespace pelomar {

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// A question whose text says it cannot be undone is a destructive one, whatever style it came with.
QMessageBox::Icon iconFor(const Alert& alert) {
    if (alert.buttons.size() > 1 && alert.text.find("cannot be undone") != std::string::npos) return QMessageBox::Warning;
    switch (alert.style) {
    case Alert::Style::critical: return QMessageBox::Critical;
    case Alert::Style::warning: return QMessageBox::Warning;
    case Alert::Style::informational: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// A message box sizes itself to its texts and the window manager then cuts a longer title
// ("Remov…sions?"): a spacer as wide as the title keeps the box wide enough for it.
void keepTitleWhole(QDialog& dialog, const QString& title) {
    const int width = dialog.fontMetrics().horizontalAdvance(title) + 160;  // with the title bar's buttons
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    } else {
        dialog.setMinimumWidth(width);
    }
}

}  // namespace

QString filePanelFolder(const std::optional<std::filesystem::path>& asked) {
    if (asked && QFileInfo(QString::fromStdString(asked->string())).isDir()) return QString::fromStdString(asked->string());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

QWidget* QtAlertPanel::owner() const {
    // The main window as parent would come forward over the settings window that asked.
    QWidget* active = QApplication::activeWindow();
    return active ? active : parent_;
}

// The alerts are made on the heap: an owner that goes while one is up (a popover closed from
// the engine's news) takes it along, and the answer is then the cancelling one.
std::size_t QtAlertPanel::runModal(const Alert& alert) {
    QPointer<QMessageBox> box =
        new QMessageBox(iconFor(alert), text(alert.title), text(alert.title), QMessageBox::NoButton, owner());
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(text(alert.text));
    keepTitleWhole(*box, box->windowTitle());
    std::vector<QAbstractButton*> buttons;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        buttons.push_back(box->addButton(text(alert.buttons[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    if (buttons.empty()) buttons.push_back(box->addButton(QMessageBox::Close));
    const std::size_t byDefault = alert.defaultButton < buttons.size() ? alert.defaultButton : 0;
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons[byDefault]));
    box->exec();
    // Closed by the window: the last, cancelling choice.
    std::size_t answer = buttons.size() > 1 ? buttons.size() - 1 : 0;
    if (!box) return answer;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box->clickedButton() == buttons[i]) answer = i;
    }
    delete box;
    return answer;
}

TextPromptAnswer QtAlertPanel::runModal(const Alert& alert, const TextField& field) {
    QPointer<QDialog> dialog = new QDialog(owner());
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(text(alert.title));
    keepTitleWhole(*dialog, dialog->windowTitle());
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(text(alert.title));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    if (!alert.text.empty()) layout->addWidget(new QLabel(text(alert.text)));
    auto* entry = new QLineEdit(text(field.text));
    entry->setFixedSize(field.width, field.height);
    layout->addWidget(entry);
    auto* box = new QDialogButtonBox;
    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        buttons.push_back(box->addButton(text(alert.buttons[i]),
                                         i == 0 ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole));
    }
    layout->addWidget(box);
    const std::size_t cancel = alert.buttons.empty() ? 0 : alert.buttons.size() - 1;
    std::size_t pressed = cancel;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QObject::connect(buttons[i], &QPushButton::clicked, dialog, [dialog = dialog.data(), &pressed, i] {
            pressed = i;
            dialog->done(static_cast<int>(i));
        });
    }
    if (!buttons.empty()) buttons.front()->setDefault(true);
    dialog->exec();
    if (!dialog) return {cancel, field.text};
    TextPromptAnswer answer{pressed, entry->text().toStdString()};
    delete dialog;
    return answer;
}

void QtAlertPanel::present(const Alert& alert) { runModal(alert); }

std::optional<std::filesystem::path> QtFilePanels::run(const PanelRequest& request) {
    QFileDialog dialog(parent_, text(request.title), filePanelFolder(request.startFolder));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    if (request.choosesDirectories && !request.choosesFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!request.allowedFileTypes.empty()) {
            QStringList patterns;
            for (const std::string& type : request.allowedFileTypes) patterns << "*." + text(type);
            dialog.setNameFilter("Pelomar show (" + patterns.join(' ') + ")");
        }
    }
    if (request.prompt) dialog.setLabelText(QFileDialog::Accept, text(*request.prompt));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.front().toStdString());
}

bool DesktopDocumentOpener::openInTextEditor(const std::filesystem::path&) {
    // The desktop names no one text editor; the file's default application opens it.
    return false;
}

bool DesktopDocumentOpener::openWithDefaultApplication(const std::filesystem::path& file) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

}  // namespace pelomar
