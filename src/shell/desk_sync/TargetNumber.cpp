/*
 * Checks a typed target number by a scan of its characters, a conversion and a range check, then
 * returns it in formatNumber's form.
 */
#include "shell/desk_sync/TargetNumber.h"

#include <cmath>

#include <QLocale>
#include <QString>

#include "model/Formatting.h"

namespace pelomar {

std::optional<std::string> TargetNumber::parse(std::string_view text, const QLocale& locale) {
    const QString typed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QString point = locale.decimalPoint();
    // Digits and one decimal point: no sign, exponent, grouping or blanks, so the text the
    // console is sent is always a plain number.
    qsizetype digits = 0;
    qsizetype fractionDigits = 0;
    bool afterPoint = false;
    for (qsizetype i = 0; i < typed.size();) {
        // isDigit also accepts the digits of other scripts; the bound keeps 0 to 9 only.
        if (typed[i].isDigit() && typed[i].unicode() < 128) {
            ++digits;
            if (afterPoint) ++fractionDigits;
            ++i;
        } else if (!afterPoint && typed.mid(i).startsWith(point)) {
            afterPoint = true;
            i += point.size();
        } else {
            return std::nullopt;
        }
    }
    // Digits on both sides count, so ".5" passes here while "." fails, and "1.2345" fails with
    // four fraction digits.
    if (digits == 0 || fractionDigits > 3) return std::nullopt;
    QString plain = typed;
    plain.replace(point, QStringLiteral("."));
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < kMinimum || value > kMaximum) return std::nullopt;
    return formatNumber(value);
}

bool TargetNumber::isValid(std::string_view text) { return parse(text, QLocale::c()).has_value(); }

}  // namespace pelomar
