// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DDE execute strings: one or more commands in a row, each "[Name(arg,...)]".
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace progman {

struct Command {
    QString name;
    QStringList args;
};

// Arguments are split on commas and trimmed of blanks; an argument in double
// quotes keeps its commas and blanks and loses the quotes. The argument list
// ends at the ")" that is followed by the command's closing "]", so that an
// unquoted title such as "Tools (US)" stays whole. Empty when the string is
// not a row of commands; *where then holds the position of the fault.
std::optional<QList<Command>> ParseCommands(const QString& text, int* where = nullptr);

} // namespace progman
