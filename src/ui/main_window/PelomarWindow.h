#pragma once

#include <QMainWindow>

namespace pelomar {

// The application's window class; it behaves exactly like a platform window.
class PelomarWindow : public QMainWindow {
public:
    explicit PelomarWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {}) : QMainWindow(parent, flags) {}
};

}  // namespace pelomar
