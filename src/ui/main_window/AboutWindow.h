#pragma once

#include <QDialog>

class QLabel;

namespace pelomar {

// The About window: name, version and build, the rights statement, and the maker's
// acknowledgments and licence pages. One per process, filled once when made.
class AboutWindow final : public QDialog {
public:
    static constexpr const char* kAcknowledgmentsPage = "https://www.brenholt.com/pelomar/acknowledgments";
    static constexpr const char* kLicensingPage = "https://www.brenholt.com/pelomar/eula";

    explicit AboutWindow(QWidget* parent = nullptr);

    // The shared window, made on first use with `parent`.
    static AboutWindow& shared(QWidget* parent);
    // Brings the window to the front.
    void present();

    QString applicationName() const;
    QString applicationVersion() const;
    QString copyright() const;

private:
    QLabel* applicationName_;
    QLabel* applicationVersion_;
    QLabel* copyright_;
};

}  // namespace pelomar
