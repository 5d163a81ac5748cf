#include "ui/kit/WindowPlacement.h"

#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <utility>

#include "app/System.h"

namespace pelomar {

namespace {

constexpr const char* kFramesFile = "WindowFrames.ini";

std::optional<QString> framesPath() {
    const auto folder = System::applicationSupportDirectory();
    if (!folder) return std::nullopt;
    return QString::fromStdString((*folder / kFramesFile).string());
}

QString frameKey(const std::string& autosaveName) {
    return QStringLiteral("frames/") + QString::fromStdString(autosaveName);
}

const QScreen* screenOf(const QWidget& window, const QRect& frame) {
    if (const QScreen* under = QGuiApplication::screenAt(frame.center())) return under;
    if (const QScreen* own = window.screen()) return own;
    return QGuiApplication::primaryScreen();
}

class FrameKeeper final : public QObject {
public:
    FrameKeeper(QWidget& window, std::string autosaveName)
        : QObject(&window), window_(window), autosaveName_(std::move(autosaveName)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) return false;
        if (event->type() == QEvent::Show) {
            if (!restored_) {
                restored_ = true;
                if (!autosaveName_.empty()) WindowFrames::restore(window_, autosaveName_);
            }
            keepOnScreen(window_);
        } else if (event->type() == QEvent::Hide && !autosaveName_.empty() && !window_.isMinimized()) {
            WindowFrames::save(window_, autosaveName_);
        }
        return false;
    }

private:
    QWidget& window_;
    std::string autosaveName_;
    bool restored_ = false;
};

}  // namespace

void presentWindow(QWidget& window) {
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    keepOnScreen(window);
    window.raise();
    window.activateWindow();
}

QRect availableArea(const QPoint& point) {
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect fitInside(const QRect& frame, const QRect& area) {
    if (area.isEmpty()) return frame;
    QRect fitted(frame.topLeft(), QSize(std::min(frame.width(), area.width()), std::min(frame.height(), area.height())));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() - fitted.height() + 1));
    return fitted;
}

void keepOnScreen(QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QScreen* screen = screenOf(window, frame);
    if (!screen) return;
    const QRect fitted = fitInside(frame, screen->availableGeometry());
    if (fitted == frame) return;
    // The title bar and borders stay around the content.
    const QRect inner = window.geometry();
    const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                              frame.bottom() - inner.bottom());
    window.setGeometry(fitted.marginsRemoved(decoration));
}

void placePopup(QWidget& popup, QPoint topLeft, QPoint anchor) {
    popup.move(fitInside(QRect(topLeft, popup.size()), availableArea(anchor)).topLeft());
}

bool WindowFrames::restore(QWidget& window, const std::string& autosaveName) {
    const auto path = framesPath();
    if (!path) return false;
    const QSettings settings(*path, QSettings::IniFormat);
    const QByteArray geometry = settings.value(frameKey(autosaveName)).toByteArray();
    if (geometry.isEmpty() || !window.restoreGeometry(geometry)) return false;
    keepOnScreen(window);
    return true;
}

void WindowFrames::save(const QWidget& window, const std::string& autosaveName) {
    const auto path = framesPath();
    if (!path) return;
    QSettings settings(*path, QSettings::IniFormat);
    settings.setValue(frameKey(autosaveName), window.saveGeometry());
}

void keepFrame(QWidget& window, std::string autosaveName) {
    window.installEventFilter(new FrameKeeper(window, std::move(autosaveName)));
}

}  // namespace pelomar
