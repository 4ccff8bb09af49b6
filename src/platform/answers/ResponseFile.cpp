// SPDX-License-Identifier: GPL-3.0-or-later
// The response-file reader: one step a line, "#" starts a comment outside a
// quoted text, texts stand in double quotes with "" for a quote and every
// backslash taken literally.
#include "platform/answers/Answers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace answers {

namespace {

QString Where(int line, const QString& file) {
    if (line == 0 && !file.isEmpty())
        return file;
    const QString number = QString::number(line);
    return file.isEmpty() ? QStringLiteral("line ") + number : file + ':' + number;
}

struct Token {
    QString text;
    bool quoted = false;
};

struct LineText {
    std::vector<Token> tokens;
    QString source; // the line up to its comment, trimmed
};

[[noreturn]] void Malformed(int line, const QString& message) {
    // The parsing functions know the line but not the file; ParseResponseFile catches the error
    // and adds the name.
    throw ResponseFileError(line, message);
}

bool IsBlank(QChar c) {
    return c == ' ' || c == '\t';
}

// Reads a quoted text starting at the opening quote; returns the position after it.
qsizetype ReadQuoted(const QString& s, qsizetype at, int line, QString& out) {
    for (qsizetype i = at + 1; i < s.size(); ++i) {
        if (s[i] != '"') {
            out += s[i];
        } else if (i + 1 < s.size() && s[i + 1] == '"') {
            // A doubled quote yields one quote, and the index skips its second half: "say ""hi"""
            // reads as say "hi".
            out += '"';
            ++i;
        } else {
            return i + 1;
        }
    }
    // The text must close on its own line, because the parser splits the content into lines before
    // it looks at quotes.
    Malformed(line, QStringLiteral("a text in double quotes is not closed"));
}

LineText Tokenize(const QString& s, int line) {
    LineText result;
    qsizetype i = 0;
    qsizetype end = 0; // where the last token ended, for the source text
    while (i < s.size()) {
        if (IsBlank(s[i])) {
            ++i;
            continue;
        }
        // A comment may also follow a word or a closing quote directly: OK#note gives the word OK,
        // since the word loop below stops at the # and this test then ends the line. Inside quotes
        // a # is ordinary text, because ReadQuoted consumes it.
        if (s[i] == '#')
            break;
        Token token;
        if (s[i] == '"') {
            token.quoted = true;
            i = ReadQuoted(s, i, line, token.text);
            if (i < s.size() && !IsBlank(s[i]) && s[i] != '#')
                Malformed(line, QStringLiteral("a text in double quotes must stand apart from "
                                               "the next word"));
        } else {
            while (i < s.size() && !IsBlank(s[i]) && s[i] != '#') {
                if (s[i] == '"')
                    Malformed(
                        line,
                        QStringLiteral("a double quote inside the word \"%1\"").arg(token.text));
                token.text += s[i++];
            }
        }
        end = i;
        // An empty quoted text is kept as a token too, so first "" sets an empty text, which
        // differs from leaving first out.
        result.tokens.push_back(token);
    }
    // Cutting at the end of the last token drops the comment and the blanks before it: "  box OK
    // # note" becomes "box OK".
    result.source = s.left(end).trimmed();
    return result;
}

bool IsWord(const Token& t, const char* word) {
    // Quoted tokens are not keywords, so a text in quotes can hold a word such as title without
    // being read as an option.
    return !t.quoted && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// The canonical spelling of a button word, or an empty text.
QString ButtonWord(const Token& t, const QStringList& buttons) {
    if (t.quoted)
        return QString();
    for (const QString& b : buttons) {
        // The list's spelling is returned, not the typed one: ok becomes OK. AnswerOfWord later
        // compares with case, so the canonical form has to be stored in the step.
        if (t.text.compare(b, Qt::CaseInsensitive) == 0)
            return b;
    }
    return QString();
}

bool IsNumber(const Token& t) {
    if (t.quoted || t.text.isEmpty())
        return false;
    // Plain ASCII digits only. A sign makes the token no number, so choose -1 OK is reported as an
    // unexpected word and not as out of range.
    for (QChar c : t.text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A number word within [low, high]; a number outside it is an error that says so.
int ReadNumber(const Token& t, qint64 low, qint64 high, const QString& what, int line) {
    bool ok = false;
    const qint64 value = t.text.toLongLong(&ok);
    // The conversion also fails for a number too long for 64 bits, which is therefore reported as
    // out of range like the others.
    if (!ok || value < low || value > high)
        Malformed(line, QStringLiteral("the %1 %2 is out of range (%3 to %4)")
                            .arg(what, t.text)
                            .arg(low)
                            .arg(high));
    // The upper limits the callers pass fit an int, so the cast loses nothing.
    return static_cast<int>(value);
}

constexpr qint64 LastListLine = 32767;
// Far above any real response file (one short line per step), and what a line
// can hold: the longest step, a box with its title and text, stays well below.
constexpr qint64 MostResponseFileBytes = 1024 * 1024;
constexpr qsizetype MostLineCharacters = 4096;
constexpr qint64 MostPumps = 2147483647;

// Walks the words after the step's keyword.
class StepReader {
  public:
    // Only a reference to the tokens is kept, so the vector must outlive the reader; in ReadStep
    // it belongs to the caller's line.
    StepReader(const std::vector<Token>& tokens, int line) : tokens_(tokens), line_(line) {}
    bool More() const { return at_ < tokens_.size(); }
    // Neither Peek nor Take checks the position. Callers ask More first, or index past the end.
    const Token& Peek() const { return tokens_[at_]; }
    const Token& Take() { return tokens_[at_++]; }
    QString TakeText(const QString& option) {
        if (!More() || !Peek().quoted)
            Malformed(line_, QStringLiteral("\"%1\" needs a text in double quotes").arg(option));
        return Take().text;
    }
    [[noreturn]] void Unexpected(const QString& expected) const {
        // Reports the token at the current position, so it must be called before that token is
        // taken and only while More holds.
        const Token& t = tokens_[at_];
        const QString shown = t.quoted ? '"' + t.text + '"' : t.text;
        Malformed(line_, QStringLiteral("unexpected %1; expected %2").arg(shown, expected));
    }
    void SetButton(Step& step, const QString& button) {
        if (!step.button.isEmpty())
            Malformed(line_, QStringLiteral("a second button: %1").arg(button));
        step.button = button;
    }
    void SetOnce(std::optional<QString>& slot, const QString& option) {
        // The repeat is noticed before the text is read, so a second title is reported as given
        // twice even if its text is missing.
        if (slot)
            Malformed(line_, QStringLiteral("\"%1\" is given twice").arg(option));
        slot = TakeText(option);
    }
    void RequireButton(const Step& step, const QStringList& buttons) const {
        if (step.button.isEmpty())
            Malformed(line_, QStringLiteral("the button is missing (%1)").arg(buttons.join('|')));
    }
    int line() const { return line_; }

  private:
    const std::vector<Token>& tokens_;
    int line_;
    // Token 0 is the keyword, which ReadStep looks at itself.
    size_t at_ = 1;
};

void ReadBox(StepReader& r, Step& step) {
    const QStringList buttons{"OK", "Cancel", "Yes", "No"};
    // The button and the options may come in any order, as in box text "Insert*" OK title "Setup".
    // A check not given stays unset, and AnswerFromStep then skips it.
    while (r.More()) {
        const QString button = ButtonWord(r.Peek(), buttons);
        if (!button.isEmpty()) {
            r.SetButton(step, button);
            r.Take();
        } else if (IsWord(r.Peek(), "title")) {
            r.Take();
            r.SetOnce(step.title, "title");
        } else if (IsWord(r.Peek(), "text")) {
            r.Take();
            r.SetOnce(step.text, "text");
        } else {
            r.Unexpected(QStringLiteral("OK, Cancel, Yes, No, title or text"));
        }
    }
    r.RequireButton(step, buttons);
}

void ReadPath(StepReader& r, Step& step) {
    const QStringList buttons{"Continue", "Exit"};
    while (r.More()) {
        const QString button = ButtonWord(r.Peek(), buttons);
        if (!button.isEmpty()) {
            r.SetButton(step, button);
            r.Take();
        } else if (IsWord(r.Peek(), "first")) {
            r.Take();
            r.SetOnce(step.first, "first");
        } else if (IsWord(r.Peek(), "second")) {
            r.Take();
            r.SetOnce(step.second, "second");
        } else {
            r.Unexpected(QStringLiteral("first, second, Continue or Exit"));
        }
    }
    // Only the button is required; a first or second text left out stays unset.
    r.RequireButton(step, buttons);
}

void ReadChoose(StepReader& r, Step& step) {
    const QStringList buttons{"OK", "Cancel"};
    while (r.More()) {
        const QString button = ButtonWord(r.Peek(), buttons);
        if (!button.isEmpty()) {
            r.SetButton(step, button);
            r.Take();
        } else if (step.button.isEmpty() && IsNumber(r.Peek())) {
            // Line numbers are accepted only before the button: choose 0 3 OK stores 0 and 3,
            // while choose OK 3 is an error. Order and repeats are kept as written.
            step.lines.push_back(
                ReadNumber(r.Take(), 0, LastListLine, QStringLiteral("line number"), r.line()));
        } else {
            r.Unexpected(step.button.isEmpty()
                             ? QStringLiteral("a line number (0 or more), OK or Cancel")
                             : QStringLiteral("the end of the line after the button"));
        }
    }
    r.RequireButton(step, buttons);
}

void ReadInsert(StepReader& r, Step& step, const QString& baseFolder) {
    if (!r.More())
        Malformed(r.line(), QStringLiteral("insert needs a drive (A:) and a folder in quotes"));
    const Token& drive = r.Take();
    // The drive token can be an empty quoted text, so its first character is read only if there is
    // one. The size test below likewise comes before the look at the second character. A
    // lower-case a: is stored as A.
    const QChar letter = drive.text.isEmpty() ? QChar() : drive.text[0].toUpper();
    if (drive.quoted || drive.text.size() != 2 || drive.text[1] != ':' || letter < 'A' ||
        letter > 'Z')
        Malformed(r.line(), QStringLiteral("\"%1\" is not a drive (A: to Z:)").arg(drive.text));
    step.drive = letter;
    const QString folder = r.TakeText(QStringLiteral("insert %1").arg(drive.text));
    if (folder.isEmpty())
        Malformed(r.line(), QStringLiteral("the folder of insert is empty"));
    if (r.More())
        r.Unexpected(QStringLiteral("the end of the line"));
    // A relative folder is resolved against the base folder, or the current directory if that is
    // empty; an absolute one is kept. With the base /media/scripts, "../disk2" becomes
    // /media/disk2.
    const QDir base(baseFolder.isEmpty() ? QDir::currentPath() : baseFolder);
    step.folder = QDir::cleanPath(base.absoluteFilePath(folder));
}

void ReadCancel(StepReader& r, Step& step) {
    if (r.More() && IsWord(r.Peek(), "at")) {
        r.Take();
        // The keyword cancel covers two kinds, so the kind is set here and not in ReadStep.
        step.kind = Step::Kind::CancelAt;
        step.name = r.TakeText("cancel at");
        if (step.name.isEmpty())
            Malformed(r.line(), QStringLiteral("the name of cancel at is empty"));
    } else if (r.More() && IsWord(r.Peek(), "after")) {
        r.Take();
        step.kind = Step::Kind::CancelAfter;
        if (!r.More() || !IsNumber(r.Peek()))
            Malformed(r.line(), QStringLiteral("cancel after needs a pump count of 1 or more"));
        step.count = ReadNumber(r.Take(), 1, MostPumps, QStringLiteral("pump count"), r.line());
    } else {
        Malformed(r.line(), QStringLiteral("cancel needs at \"NAME\" or after N"));
    }
    if (r.More())
        r.Unexpected(QStringLiteral("the end of the line"));
}

Step ReadStep(const LineText& text, int line, const QString& baseFolder) {
    // The line must have at least one token; ParseResponses skips lines without any.
    const Token& keyword = text.tokens.front();
    // The braces matter: kind has no default value of its own and would otherwise start out
    // indeterminate.
    Step step{};
    step.line = line;
    step.source = text.source;
    StepReader reader(text.tokens, line);
    if (IsWord(keyword, "box")) {
        step.kind = Step::Kind::Box;
        ReadBox(reader, step);
    } else if (IsWord(keyword, "path")) {
        step.kind = Step::Kind::Path;
        ReadPath(reader, step);
    } else if (IsWord(keyword, "choose")) {
        step.kind = Step::Kind::Choose;
        ReadChoose(reader, step);
    } else if (IsWord(keyword, "insert")) {
        step.kind = Step::Kind::Insert;
        ReadInsert(reader, step, baseFolder);
    } else if (IsWord(keyword, "cancel")) {
        ReadCancel(reader, step);
    } else {
        Malformed(line, QStringLiteral("unknown step \"%1\" (box, path, choose, insert, cancel)")
                            .arg(keyword.text));
    }
    return step;
}

// Where the first byte of text stands that is not part of a well-formed UTF-8
// sequence (overlong forms, surrogates and values past U+10FFFF are not); -1
// when the whole text is UTF-8.
qsizetype FirstNonUtf8(const QByteArray& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.constData());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        int more = 0;
        // The variable least is the smallest value that needs a sequence of this length. It
        // exposes overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and so is refused.
        char32_t value = 0, least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            more = 1, value = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, value = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, value = lead & 0x07, least = 0x10000;
        } else {
            // The byte is a continuation byte without a lead, or a lead that no UTF-8 sequence
            // starts with.
            return i;
        }
        // The last byte of the sequence would be at i + more, which must lie inside the text. A
        // three-byte sequence at 0 needs a size of at least 3.
        if (i + more >= size)
            return i;
        for (int k = 1; k <= more; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return i;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 and then to
            // 0x20AC.
            value = (value << 6) | (bytes[i + k] & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return i;
        i += more + 1;
    }
    return -1;
}

// The file's text, line by line: a line that is not UTF-8 is named.
QString DecodedUtf8(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Splitting the raw bytes is sound, because in UTF-8 the byte of a line feed does not occur
    // inside a longer sequence. The line number in the error then agrees with the one
    // ParseResponses counts.
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype bad = FirstNonUtf8(lines[i]);
        if (bad >= 0)
            Malformed(static_cast<int>(i + 1),
                      QStringLiteral("not UTF-8: the byte 0x%1 at byte %2 of the line (response "
                                     "files are UTF-8)")
                          .arg(static_cast<unsigned char>(lines[i][bad]), 2, 16, QChar('0'))
                          .arg(bad + 1));
    }
    // The check had to come first, since fromUtf8 reports no error and puts replacement characters
    // in place of bad bytes.
    return QString::fromUtf8(bytes);
}

// Reads the whole file, a device or a pipe as well, but never more than limit
// bytes: a larger one is no response file (and /dev/zero has no end).
QByteArray ReadAtMost(QFile& file, qint64 limit, const QString& hostFile) {
    QByteArray bytes;
    for (;;) {
        // Asks for one byte more than the limit, so a file of exactly limit bytes passes and a
        // longer one is noticed without reading it all. The request stays at 1 or more, because a
        // size above the limit has already thrown.
        const QByteArray chunk = file.read(limit + 1 - bytes.size());
        // An empty chunk can mean the end or a failed read; only the error state tells them apart.
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw ResponseFileError(0, QStringLiteral("cannot be read: ") + file.errorString(),
                                        hostFile);
            return bytes;
        }
        bytes += chunk;
        if (bytes.size() > limit)
            throw ResponseFileError(0,
                                    QStringLiteral("larger than %1 bytes (1 MB): a response file "
                                                   "holds one short line per step")
                                        .arg(limit),
                                    hostFile);
    }
}

} // namespace

ResponseFileError::ResponseFileError(int atLine, const QString& why, const QString& inFile)
    : std::runtime_error((Where(atLine, inFile) + QStringLiteral(": ") + why).toStdString()),
      line(atLine), message(QString::fromStdString(what())), reason(why), file(inFile) {}

std::vector<Step> ParseResponses(const QString& content, const QString& baseFolder) {
    QString text = content;
    // Content handed in directly has not been through DecodedUtf8, so a leading byte order mark is
    // removed here as well.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split('\n');
    std::vector<Step> steps;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Files with CR LF line ends leave a CR after the split. The tokenizer does not treat it
        // as a blank, so it would stick to the last word and OK would no longer match.
        if (line.endsWith('\r'))
            line.chop(1);
        const int number = static_cast<int>(i + 1);
        if (line.size() > MostLineCharacters)
            Malformed(number, QStringLiteral("the line is longer than %1 characters, more than "
                                             "any step can hold")
                                  .arg(MostLineCharacters));
        if (const qsizetype nul = line.indexOf(QChar(0)); nul >= 0)
            Malformed(number, QStringLiteral("a NUL byte at column %1").arg(nul + 1));
        const LineText tokens = Tokenize(line, number);
        // Blank and comment-only lines produce no step but still count, so step numbers agree with
        // what an editor shows.
        if (!tokens.tokens.empty())
            steps.push_back(ReadStep(tokens, number, baseFolder));
    }
    return steps;
}

std::vector<Step> ParseResponseFile(const QString& hostFile) {
    QFile file(hostFile);
    if (!file.open(QIODevice::ReadOnly))
        throw ResponseFileError(0, QStringLiteral("cannot be read: ") + file.errorString(),
                                hostFile);
    try {
        const QString content = DecodedUtf8(ReadAtMost(file, MostResponseFileBytes, hostFile));
        return ParseResponses(content, QFileInfo(hostFile).absolutePath());
    } catch (const ResponseFileError& e) {
        // Built anew from the reason, because the text of what() is fixed at construction and the
        // old message already starts with a position. An error from ReadAtMost, which names the
        // file already, comes out unchanged.
        throw ResponseFileError(e.line, e.reason, hostFile);
    }
}

} // namespace answers
