#pragma once

#include <cstdint>
#include <memory>

#include <QFrame>
#include <QWidget>

class QVBoxLayout;

namespace pelomar {

class ConversionMonitor;

// The live values of one conversion, laid out afresh whenever its monitor announces a change;
// it has no timer. It neither makes nor owns the monitor's values, only observes them while
// it lives. Main thread only.
class ConversionControlMonitor final : public QWidget {
public:
    static constexpr int kWidth = 200;

    explicit ConversionControlMonitor(std::shared_ptr<ConversionMonitor> monitor, QWidget* parent = nullptr);
    ~ConversionControlMonitor() override;
    ConversionControlMonitor(const ConversionControlMonitor&) = delete;
    ConversionControlMonitor& operator=(const ConversionControlMonitor&) = delete;

    // The evaluations so far: one at making, then one per announced change.
    int evaluations() const { return evaluations_; }

private:
    void evaluate();

    std::shared_ptr<ConversionMonitor> monitor_;
    std::uint64_t observer_ = 0;
    QVBoxLayout* column_;
    int evaluations_ = 0;
};

// The transient popover that hosts the live monitor, anchored to the clicked cell's right-hand
// edge. Without a monitor it shows empty. Deleted when it closes, which releases the monitor.
class MonitorViewController final : public QFrame {
public:
    explicit MonitorViewController(std::shared_ptr<ConversionMonitor> monitor, QWidget* parent = nullptr);

    // Shows the popover with its left edge at `anchor` (global coordinates), vertically
    // centred on it.
    static MonitorViewController* present(std::shared_ptr<ConversionMonitor> monitor, QPoint anchor,
                                          QWidget* parent = nullptr);

    ConversionControlMonitor* hosted() const { return hosted_; }

private:
    ConversionControlMonitor* hosted_ = nullptr;
};

}  // namespace pelomar
