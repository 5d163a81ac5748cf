#pragma once

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QString>

#include <cstddef>

namespace pelomar {

// An array's 27 points as three blocks, one per Y level, of 3 × 3 cells with X across and
// Z down; point = x + 3z + 9y. makeCell(point, x, z, y, block) gives each cell's widget,
// which is named "output<X>X<Z>Z<Y>Y" after its levels.
template <typename MakeCell>
QHBoxLayout* arrayPointGrid(QWidget* owner, MakeCell makeCell) {
    static constexpr const char* kLevels[] = {"Min", "50", "Max"};
    auto* blocks = new QHBoxLayout;
    for (int y = 0; y < 3; ++y) {
        auto* block = new QGroupBox(QString("%1 Y").arg(kLevels[y]), owner);
        auto* grid = new QGridLayout(block);
        for (int x = 0; x < 3; ++x) grid->addWidget(new QLabel(QString("%1 X").arg(kLevels[x]), block), 0, x + 1);
        for (int z = 0; z < 3; ++z) {
            grid->addWidget(new QLabel(QString("%1 Z").arg(kLevels[z]), block), z + 1, 0);
            for (int x = 0; x < 3; ++x) {
                const auto point = static_cast<std::size_t>(x + 3 * z + 9 * y);
                QWidget* cell = makeCell(point, QString(kLevels[x]), QString(kLevels[z]), QString(kLevels[y]), block);
                cell->setObjectName(QString("output%1X%2Z%3Y").arg(kLevels[x], kLevels[z], kLevels[y]));
                grid->addWidget(cell, z + 1, x + 1);
            }
        }
        blocks->addWidget(block);
    }
    return blocks;
}

}  // namespace pelomar
