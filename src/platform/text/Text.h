// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts as the system handles them: 16-bit characters, positions counted from 1.
#include <QString>
#include <cstdint>
#include <functional>

namespace text {

// Upper case character by character (simple case mapping): the length never
// changes, so "ß" stays "ß", "ä" becomes "Ä", "é" becomes "É".
QString UCase(const QString& s);
QString LCase(const QString& s);

// Blanks (U+0020) only; tabs and other white space stay.
QString Trim(const QString& s);
QString LTrim(const QString& s);
QString RTrim(const QString& s);

// Numbers as the system writes them: a leading blank for a non-negative number,
// a minus sign otherwise, no exponent, no thousands separator
// (Str(1) == " 1", Str(-1) == "-1", Str(4096000000.0) == " 4096000000").
QString Str(double value);
QString Str(qint64 value);
QString Str(int value);

// Round to the nearest integer, a half going to the even neighbour (62.5 -> 62).
qint64 RoundHalfEven(double value);

// 1-based character helpers, as the procedures' algorithms are written.
QString Left(const QString& s, int count);
QString Right(const QString& s, int count);
QString Mid(const QString& s, int start, int count = -1);             // start counts from 1
int InStr(int start, const QString& haystack, const QString& needle); // 0 when absent
int InStr(const QString& haystack, const QString& needle);
QChar CharAt(const QString& s, int position); // QChar() beyond the end

// The components of a path in normal form ("C:\A\B\"): the first starts after
// the backslash at position 3, each ends before the next backslash (a text after
// the last one is no component). Each is handed to visit in order until visit
// answers false; the answer is whether every component was visited. Positions
// are 16-bit, as the procedures walk them: the caller refuses longer paths.
bool WalkPathComponents(const QString& path, const std::function<bool(const QString&)>& visit);

} // namespace text
