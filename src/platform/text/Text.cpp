// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text/Text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace text {

// Text and number helpers that count positions from 1 and clamp out-of-range arguments or answer
// with an empty value or 0. They share no state. The trimming functions rest on two scans for
// blanks, each Str result starts with a sign column, and WalkPathComponents steps through a path
// with InStr and Mid.
QString UCase(const QString& s) {
    QString out(s);
    for (QChar& c : out)
        c = c.toUpper();
    return out;
}

QString LCase(const QString& s) {
    QString out(s);
    for (QChar& c : out)
        c = c.toLower();
    return out;
}

namespace {
int FirstNonBlank(const QString& s) {
    int i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    return i;
}

int EndOfNonBlank(const QString& s) {
    int end = s.size();
    while (end > 0 && s[end - 1] == u' ')
        --end;
    return end;
}

QString WithSign(bool negative, QString digits) {
    return (negative ? QStringLiteral("-") : QStringLiteral(" ")) + digits;
}

// The shortest decimal form that reads back as the same double, never with an
// exponent; like the runtime, a leading "0." is written as "." alone.
QString ShortestFixed(double magnitude) {
    // The longest result is a tiny fraction, "0." and up to 324 decimals, so 400 characters hold
    // every finite double. to_chars writes no terminating zero; result.ptr marks the end.
    char buffer[400];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed);
    std::string digits(buffer, result.ptr);
    if (digits.rfind("0.", 0) == 0)
        digits.erase(0, 1);
    return QString::fromLatin1(digits);
}
} // namespace

QString Trim(const QString& s) {
    int start = FirstNonBlank(s);
    // With blanks alone the end is 0, before start, and the length given to mid would be negative.
    if (start == s.size())
        return QString();
    return s.mid(start, EndOfNonBlank(s) - start);
}

QString LTrim(const QString& s) {
    return s.mid(FirstNonBlank(s));
}

QString RTrim(const QString& s) {
    return s.left(EndOfNonBlank(s));
}

QString Str(double value) {
    if (std::isnan(value))
        return QStringLiteral(" NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Inf") : QStringLiteral(" Inf");
    // Negative zero is not below 0, so it gives " 0"; -0.5 gives "-.5".
    bool negative = value < 0;
    double magnitude = std::fabs(value);
    if (magnitude == std::floor(magnitude))
        return WithSign(negative, QString::number(magnitude, 'f', 0));
    return WithSign(negative, ShortestFixed(magnitude));
}

QString Str(qint64 value) {
    if (value < 0)
        return QString::number(value);
    return QStringLiteral(" ") + QString::number(value);
}

// Without this overload an int would convert equally well to double and qint64, making the call
// ambiguous.
QString Str(int value) {
    return Str(static_cast<qint64>(value));
}

qint64 RoundHalfEven(double value) {
    if (std::isnan(value))
        return 0;
    double lower = std::floor(value);
    // floor goes down for negatives too: -2.5 has lower -3 and fraction 0.5, and as -3 is odd the
    // result is -2.
    double fraction = value - lower;
    double rounded = lower;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(lower, 2.0) != 0.0))
        rounded = lower + 1.0;
    // As a double this literal is 2^63, one more than qint64 holds. Casting it would be undefined,
    // so it is clamped first.
    if (rounded >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (rounded <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(rounded);
}

// QString::left takes a negative count as the whole text, hence the test.
QString Left(const QString& s, int count) {
    return count <= 0 ? QString() : s.left(count);
}

QString Right(const QString& s, int count) {
    return count <= 0 ? QString() : s.right(count);
}

QString Mid(const QString& s, int start, int count) {
    if (start < 1)
        start = 1;
    if (start > s.size())
        return QString();
    if (count < 0)
        return s.mid(start - 1);
    return s.mid(start - 1, count);
}

int InStr(int start, const QString& haystack, const QString& needle) {
    if (start < 1)
        start = 1;
    // This comes before the empty needle, so an empty haystack answers 0 even for that.
    if (start > haystack.size())
        return 0;
    if (needle.isEmpty())
        return start;
    qsizetype found = haystack.indexOf(needle, start - 1);
    return found < 0 ? 0 : static_cast<int>(found) + 1;
}

int InStr(const QString& haystack, const QString& needle) {
    return InStr(1, haystack, needle);
}

QChar CharAt(const QString& s, int position) {
    if (position < 1 || position > s.size())
        return QChar();
    return s[position - 1];
}

bool WalkPathComponents(const QString& path, const std::function<bool(const QString&)>& visit) {
    // For "C:\A\B\" next is 5 and "A" is visited, then start 6 and next 7 give "B"; start 8 is
    // past the end, so InStr answers 0.
    int16_t start = 4;
    int16_t next = static_cast<int16_t>(InStr(start, path, "\\"));
    while (next > 0) {
        if (!visit(Mid(path, start, next - start)))
            return false;
        start = static_cast<int16_t>(next + 1);
        next = static_cast<int16_t>(InStr(start, path, "\\"));
    }
    return true;
}

} // namespace text
