// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandParser.h"

namespace progman {

namespace {

// Turns a command string into a list of commands in one pass from left to right. ParseCommands
// holds the outer grammar and drives a Scanner, whose methods share one position that only moves
// forward. When a read fails the position stays where scanning stopped, and ParseCommands reports
// it as the place of the fault. The scanner keeps a reference to the text, so the text must
// outlive it.
class Scanner {
  public:
    explicit Scanner(const QString& text) : text_(text) {}

    void SkipBlanks() {
        while (pos_ < text_.size() && text_[pos_].isSpace())
            ++pos_;
    }
    bool AtEnd() const { return pos_ >= text_.size(); }
    bool Take(QChar c) {
        if (AtEnd() || text_[pos_] != c)
            return false;
        ++pos_;
        return true;
    }
    int pos() const { return pos_; }

    QString Name() {
        const int start = pos_;
        // Stopping at '[' as well makes "[A[B]" a fault at the second bracket, since the caller
        // then finds no ']' there.
        while (!AtEnd() && text_[pos_] != '(' && text_[pos_] != ']' && text_[pos_] != '[')
            ++pos_;
        return text_.mid(start, pos_ - start).trimmed();
    }

    // After "(": the arguments up to and including the closing ")".
    std::optional<QStringList> Arguments() {
        QStringList args;
        while (true) {
            std::optional<QString> arg = Argument();
            if (!arg)
                return std::nullopt;
            // An empty list still yields one argument: "[Name()]" gives a single empty string, not
            // an empty list.
            args << *arg;
            if (Take(','))
                continue;
            if (Take(')'))
                return args;
            return std::nullopt;
        }
    }

  private:
    std::optional<QString> Argument() {
        SkipBlanks();
        if (Take('"'))
            return QuotedRest();
        const int start = pos_;
        // ClosesCommand reads the current character, so AtEnd has to be tested first. In "Tools
        // (US))]" the first ")" is followed by another ")" and stays in the argument; the second
        // ends it.
        while (!AtEnd() && text_[pos_] != ',' && !ClosesCommand())
            ++pos_;
        if (AtEnd())
            return std::nullopt;
        return text_.mid(start, pos_ - start).trimmed();
    }

    std::optional<QString> QuotedRest() {
        const int close = text_.indexOf('"', pos_);
        if (close < 0)
            return std::nullopt;
        const QString value = text_.mid(pos_, close - pos_);
        pos_ = close + 1;
        SkipBlanks();
        // Only a comma or the closing ")" may follow the end quote, so "a"b is refused rather than
        // joined.
        if (AtEnd() || (text_[pos_] != ',' && !ClosesCommand()))
            return std::nullopt;
        return value;
    }

    // A ")" followed by blanks and "]".
    bool ClosesCommand() const {
        if (text_[pos_] != ')')
            return false;
        int next = pos_ + 1;
        while (next < text_.size() && text_[next].isSpace())
            ++next;
        return next < text_.size() && text_[next] == ']';
    }

    const QString& text_;
    int pos_ = 0;
};

} // namespace

std::optional<QList<Command>> ParseCommands(const QString& text, int* where) {
    Scanner in(text);
    QList<Command> commands;
    auto fault = [&]() -> std::optional<QList<Command>> {
        if (where)
            *where = in.pos();
        return std::nullopt;
    };
    in.SkipBlanks();
    while (!in.AtEnd()) {
        if (!in.Take('['))
            return fault();
        Command command;
        command.name = in.Name();
        if (command.name.isEmpty())
            return fault();
        if (in.Take('(')) {
            std::optional<QStringList> args = in.Arguments();
            if (!args)
                return fault();
            command.args = *args;
        }
        in.SkipBlanks();
        if (!in.Take(']'))
            return fault();
        commands << command;
        in.SkipBlanks();
    }
    // Empty or blank text is a fault too, so a returned list holds at least one command.
    if (commands.isEmpty())
        return fault();
    return commands;
}

} // namespace progman
