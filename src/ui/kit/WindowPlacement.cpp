/*
 * Keeps windows inside the available area of a screen and carries their geometry from one run to
 * the next. Window placement works on whole frames, title bar and borders included, and takes the
 * decoration off again before setGeometry, which expects the content rectangle. An event filter
 * ties this to the life of a window: the first show restores the stored geometry, later shows only
 * correct it, and a hide stores it through QSettings. The rectangle arithmetic in fitInside and
 * frameBeside asks neither windows nor screens.
 */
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

// The slash makes "frames" a QSettings group, so the entries share one section of the INI file.
QString frameKey(const std::string& autosaveName) {
    return QStringLiteral("frames/") + QString::fromStdString(autosaveName);
}

// The centre decides, so a window across two screens belongs to the one that holds its middle. The
// result is null only when there is no screen at all.
const QScreen* screenOf(const QWidget& window, const QRect& frame) {
    if (const QScreen* under = QGuiApplication::screenAt(frame.center())) return under;
    if (const QScreen* own = window.screen()) return own;
    return QGuiApplication::primaryScreen();
}

// A child of the window it watches, so it is deleted with the window and the reference stays valid
// for its lifetime. It returns false for each event, which lets the window handle it as usual.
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
            // A hide while minimised is passed over, so the entry stored earlier stays.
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
    // Only the minimised flag is cleared: a window that was maximised before comes back maximised.
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    // This follows show() because a window that was never shown has no title bar or borders in its
    // frameGeometry yet.
    keepOnScreen(window);
    window.raise();
    window.activateWindow();
}

QRect availableArea(const QPoint& point) {
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Shrinking comes first, so the upper bound of each clamp cannot fall below the lower one.
// QRect::right() is left + width - 1, hence the + 1: in an area from 0 to 1919, a frame 400 wide
// at 1800 moves to 1919 - 400 + 1 = 1520. An empty area, as availableArea gives without a screen,
// sets no limit.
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
    // The width of each border is the gap between the two rectangles: a frame top at 100 and a
    // content top at 130 give a title bar of 30.
    const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                              frame.bottom() - inner.bottom());
    window.setGeometry(fitted.marginsRemoved(decoration));
}

void placePopup(QWidget& popup, QPoint topLeft, QPoint anchor) {
    // Only the position is used, so a popup larger than the area keeps its size and starts at the
    // area's top left corner.
    popup.move(fitInside(QRect(topLeft, popup.size()), availableArea(anchor)).topLeft());
}

QRect frameBeside(const QRect& owner, int keepClearTop, QSize size, QSize minimum, const QRect& area) {
    const QSize fitted = size.boundedTo(area.size());
    const int top = std::clamp(owner.top(), area.top(), std::max(area.top(), area.bottom() - fitted.height() + 1));
    // With an area from 0 to 1919 and an owner from 100 to 1299, 620 pixels are free on the right,
    // so a window 500 wide starts at 1300. With the owner from 600 to 1799 only 120 are free
    // there, but 600 on the left, so it starts at 100.
    if (area.right() - owner.right() >= fitted.width()) return {QPoint(owner.right() + 1, top), fitted};
    if (owner.left() - area.left() >= fitted.width()) return {QPoint(owner.left() - fitted.width(), top), fitted};
    const int overTop = std::clamp(owner.top(), area.top(), area.bottom());
    // From a top of 100 with keepClearTop at 700, a window 800 high is cut to 600. With
    // keepClearTop at 250 only 150 would remain, so a minimum of 300 wins and the window covers
    // that line.
    const int height = std::max(std::min(fitted.height(), keepClearTop - overTop), minimum.height());
    return fitInside(QRect(owner.left(), overTop, fitted.width(), std::min(height, fitted.height())), area);
}

void placeBeside(QWidget& window, const QWidget& owner, const QWidget* keepClear) {
    const QRect ownerFrame = owner.frameGeometry();
    const QRect inner = owner.geometry();
    // The new window has no frame yet: it will have the owner's title bar and borders.
    const QMargins decoration(inner.left() - ownerFrame.left(), inner.top() - ownerFrame.top(),
                              ownerFrame.right() - inner.right(), ownerFrame.bottom() - inner.bottom());
    // Without a widget to keep clear, the limit is the owner's lower edge.
    const int keepClearTop = keepClear ? keepClear->mapToGlobal(QPoint(0, 0)).y() : ownerFrame.bottom() + 1;
    const QRect frame = frameBeside(ownerFrame, keepClearTop, window.size().grownBy(decoration),
                                    window.minimumSizeHint().grownBy(decoration), availableArea(ownerFrame.center()));
    window.setGeometry(frame.marginsRemoved(decoration));
}

bool WindowFrames::restore(QWidget& window, const std::string& autosaveName) {
    const auto path = framesPath();
    if (!path) return false;
    const QSettings settings(*path, QSettings::IniFormat);
    const QByteArray geometry = settings.value(frameKey(autosaveName)).toByteArray();
    // A missing entry reads as an empty array, and restoreGeometry refuses data it cannot
    // interpret; both give false.
    if (geometry.isEmpty() || !window.restoreGeometry(geometry)) return false;
    keepOnScreen(window);
    return true;
}

// Looks only for the key, so it can be true for an entry that restore then refuses.
bool WindowFrames::stored(const std::string& autosaveName) {
    const auto path = framesPath();
    return path && QSettings(*path, QSettings::IniFormat).contains(frameKey(autosaveName));
}

void WindowFrames::save(const QWidget& window, const std::string& autosaveName) {
    const auto path = framesPath();
    if (!path) return;
    QSettings settings(*path, QSettings::IniFormat);
    settings.setValue(frameKey(autosaveName), window.saveGeometry());
}

// Call it before the window is first shown, as the stored geometry is read on a show event. The
// window owns the filter.
void keepFrame(QWidget& window, std::string autosaveName) {
    window.installEventFilter(new FrameKeeper(window, std::move(autosaveName)));
}

}  // namespace pelomar
