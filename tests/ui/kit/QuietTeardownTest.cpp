#include "ui/kit/QuietTeardown.h"

#include <memory>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "support/QtTestApplication.h"

namespace pelomar {
namespace {

// What the handlers of one window saw.
struct Heard {
    std::vector<QString> commits;
    int focusMoves = 0;
};

enum class Typed { windowField, pageField, cell };

// A window as the program's are: one field commits through the window's own handler, another
// through a page inside it, a table edits a model that outlives the window, and the window
// follows the application's focus.
class CommittingWindow final : public QWidget {
public:
    CommittingWindow(Heard& heard, QStandardItemModel& model)
        : own_(new QLineEdit(this)), page_(new QWidget(this)), table_(new QTableView(this)) {
        paged_ = new QLineEdit(page_);
        table_->setModel(&model);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(own_);
        layout->addWidget(page_);
        layout->addWidget(table_);
        (new QVBoxLayout(page_))->addWidget(paged_);
        connect(own_, &QLineEdit::editingFinished, this, [this, &heard] { heard.commits.push_back(own_->text()); });
        connect(paged_, &QLineEdit::editingFinished, page_,
                [this, &heard] { heard.commits.push_back(paged_->text()); });
        connect(qApp, &QApplication::focusChanged, this, [this, &heard] {
            if (own_) ++heard.focusMoves;
        });
    }
    ~CommittingWindow() override {
        quietBeforeTeardown(*this);
        table_->setModel(nullptr);
    }

    // The control that takes `typed`, focused.
    QWidget* startTyping(Typed typed) {
        if (typed == Typed::cell) {
            table_->edit(table_->model()->index(0, 0));
            return QApplication::focusWidget();
        }
        QLineEdit* field = typed == Typed::pageField ? paged_ : own_;
        field->setFocus();
        return field;
    }

private:
    QLineEdit* own_;
    QWidget* page_;
    QTableView* table_;
    QLineEdit* paged_ = nullptr;
};

struct Open {
    Heard heard;
    QStandardItemModel model{1, 1};
    std::unique_ptr<CommittingWindow> window;

    // Shown and active, with "typed" in the control of `typed` and nothing committed yet.
    explicit Open(Typed typed) {
        model.setItem(0, 0, new QStandardItem("Stage"));
        window = std::make_unique<CommittingWindow>(heard, model);
        window->show();
        QApplication::setActiveWindow(window.get());
        QWidget* control = window->startTyping(typed);
        EXPECT_TRUE(control && control->hasFocus());
        if (auto* field = qobject_cast<QLineEdit*>(control)) field->selectAll();
        QTest::keyClicks(control, "typed");
        heard.focusMoves = 0;
    }
};

TEST(QuietTeardown, AWindowDestroyedWhileEditingRunsNoHandlerAndCommitsNothing) {
    test::qtApplication();
    for (const Typed typed : {Typed::windowField, Typed::pageField, Typed::cell}) {
        SCOPED_TRACE(static_cast<int>(typed));
        Open open(typed);
        open.window.reset();
        EXPECT_TRUE(open.heard.commits.empty()) << open.heard.commits.front().toStdString();
        EXPECT_EQ(open.heard.focusMoves, 0);
        EXPECT_EQ(open.model.item(0, 0)->text().toStdString(), "Stage");
        EXPECT_EQ(QApplication::focusWidget(), nullptr);
    }
}

// Only the teardown is quiet: a window closed first still commits its edit as it hides.
TEST(QuietTeardown, AWindowClosedBeforeItGoesStillCommitsItsEdit) {
    test::qtApplication();
    for (const Typed typed : {Typed::windowField, Typed::cell}) {
        SCOPED_TRACE(static_cast<int>(typed));
        Open open(typed);
        open.window->close();
        open.window.reset();
        if (typed == Typed::cell) {
            EXPECT_EQ(open.model.item(0, 0)->text().toStdString(), "typed");
        } else {
            ASSERT_EQ(open.heard.commits.size(), 1u);
            EXPECT_EQ(open.heard.commits.front().toStdString(), "typed");
        }
    }
}

}  // namespace
}  // namespace pelomar
