// SPDX-License-Identifier: GPL-3.0-or-later
// The worked examples of the response-file and install-log pages: the files in
// docs/examples read as the installer reads them, and the pages show them as
// they are.
#include "platform/answers/Answers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Parses the documented examples and compares them, as whole text, with the fenced blocks of the
// pages. An example's name becomes a path under docs, ReadText loads the file, and FencedBlocks
// cuts the page into the blocks it must be found in. VOK_SOURCE_DIR has to be a string literal,
// since it is joined to the rest at compile time.
const QString Docs = QStringLiteral(VOK_SOURCE_DIR "/docs/");

// A file that can't be opened gives an empty string. That can't pass as a match, because the
// shortest block FencedBlocks returns is a single newline.
QString ReadText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The fenced blocks of a page, each without its fences.
QStringList FencedBlocks(const QString& page) {
    QStringList blocks;
    const QStringList lines = page.split('\n');
    QStringList current;
    bool inside = false;
    for (const QString& line : lines) {
        // Text after the backticks, such as a language tag, is dropped with the fence line. A
        // block still open at the end of the page is not returned.
        if (line.startsWith("```")) {
            if (inside)
                blocks << current.join('\n') + '\n';
            current.clear();
            inside = !inside;
        } else if (inside) {
            current << line;
        }
    }
    return blocks;
}

class DocsExample : public ::testing::TestWithParam<const char*> {};

TEST_P(DocsExample, ResponsesParseAndThePageShowsThem) {
    const QString name = QString::fromUtf8(GetParam());
    const QString file = Docs + "examples/" + name + ".responses";
    // A malformed line throws, which GoogleTest reports as a failure of this test.
    const std::vector<answers::Step> steps = answers::ParseResponseFile(file);
    EXPECT_FALSE(steps.empty());
    const QString content = ReadText(file);
    EXPECT_TRUE(FencedBlocks(ReadText(Docs + "response-files.md")).contains(content))
        << name.toStdString();
}

TEST_P(DocsExample, LogExcerptHoldsInteractionsAndEndsWithTheEnd) {
    const QString name = QString::fromUtf8(GetParam());
    const QString excerpt = ReadText(Docs + "examples/" + name + ".log-excerpt");
    ASSERT_TRUE(excerpt.endsWith('\n'));
    // Trimming first keeps the final newline from giving an empty last line, which would fail as
    // an event.
    const QStringList lines = excerpt.trimmed().split('\n');
    for (const QString& line : lines) {
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        const QString kind = event["event"].toString();
        EXPECT_TRUE(kind == "box" || kind == "dialog" || kind == "end") << line.toStdString();
        // The parsed object doesn't keep the order of its keys, so the raw line is checked for
        // "event" standing first without blanks.
        EXPECT_TRUE(line.startsWith("{\"event\":\"" + kind + "\"")) << line.toStdString();
    }
    EXPECT_TRUE(lines.last().startsWith("{\"event\":\"end\",\"code\":"));
    EXPECT_TRUE(FencedBlocks(ReadText(Docs + "response-files.md")).contains(excerpt))
        << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Examples, DocsExample,
                         ::testing::Values("folder-install", "floppy-cancel"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest refuses hyphens in test names, so folder-install becomes
                             // folder_install.
                             return QString(info.param).replace('-', '_').toStdString();
                         });

TEST(DocsExamples, TheInstallLogPageShowsTheFolderInstall) {
    EXPECT_TRUE(FencedBlocks(ReadText(Docs + "install-log.md"))
                    .contains(ReadText(Docs + "examples/folder-install.log-excerpt")));
}

TEST(DocsExamples, TheSampleResponsesParse) {
    EXPECT_FALSE(
        answers::ParseResponseFile(QStringLiteral(VOK_SOURCE_DIR "/samples/sample.responses"))
            .empty());
}

} // namespace
