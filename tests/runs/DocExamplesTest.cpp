// SPDX-License-Identifier: GPL-3.0-or-later
// The documents' commands, run as a reader runs them: every fenced block
// marked as shell (```sh) in README.md and docs/, and the worked examples of
// the response-file and install-log documents, whose box, dialog and end
// lines must be the excerpt.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Where the package installs the guides and their examples.
const QString InstalledDoc = QStringLiteral("/usr/share/doc/voksetup");

// A block of shell commands in a document.
struct ShellBlock {
    QString document; // relative to the source folder
    int line;         // of the opening fence
    // The lines between the two fences, each ended by a newline; the fences themselves are left
    // out.
    QString commands;
};

// GoogleTest finds this by argument-dependent lookup, so a failing parameter is shown as
// "README.md:12" instead of a dump of its bytes.
void PrintTo(const ShellBlock& b, std::ostream* os) {
    *os << b.document.toStdString() << ':' << b.line;
}

// The blocks fenced as ```sh (or ```shell, ```bash) of one Markdown page.
std::vector<ShellBlock> ShellBlocksOf(const QString& document) {
    QFile f(QStringLiteral(VOK_SOURCE_DIR "/") + document);
    // A page that cannot be opened gives no blocks and so no tests. For the three pages it names,
    // TheReadmeAndTheAdministratorsPagesHaveRunnableBlocks turns that into a failure.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The fence must start in the first column and carry nothing after the language name; a fence
    // that fails this is treated as another kind of block.
    static const QRegularExpression opening(QStringLiteral("^```\\s*(sh|shell|bash)\\s*$"));
    std::vector<ShellBlock> blocks;
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    std::optional<ShellBlock> open;
    // Set while inside a fenced block of another kind, so that a ```sh line quoted there does not
    // start a shell block. The next line starting with ``` ends such a block, whatever follows the
    // backticks.
    bool inOtherBlock = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (open) {
            // The closing fence may be indented, because the line is trimmed for this test only. A
            // block is added here and nowhere else, so one still open at the end of the page is
            // dropped.
            if (line.trimmed() == QStringLiteral("```")) {
                blocks.push_back(*open);
                open.reset();
            } else {
                open->commands += line + '\n';
            }
        } else if (line.startsWith(QStringLiteral("```"))) {
            if (!inOtherBlock && opening.match(line).hasMatch())
                open = ShellBlock{document, static_cast<int>(i + 1), QString()};
            else
                inOtherBlock = !inOtherBlock;
        }
    }
    return blocks;
}

// Runs while GoogleTest registers the parameterized tests, so a new page under docs/ gets its
// tests without a change here.
std::vector<ShellBlock> AllShellBlocks() {
    std::vector<ShellBlock> all = ShellBlocksOf(QStringLiteral("README.md"));
    QStringList pages;
    QDirIterator it(QStringLiteral(VOK_SOURCE_DIR "/docs"), {QStringLiteral("*.md")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        pages << QDir(QStringLiteral(VOK_SOURCE_DIR)).relativeFilePath(it.next());
    // QDirIterator promises no order; sorting keeps the order of the tests the same on every
    // machine.
    pages.sort();
    for (const QString& page : pages) {
        const std::vector<ShellBlock> blocks = ShellBlocksOf(page);
        all.insert(all.end(), blocks.begin(), blocks.end());
    }
    return all;
}

// The package's documentation folder as the guides' commands use it: its
// examples (docs/examples and the sample responses) and, where a block uses
// them, the sample media the package carries, made as the package makes them.
QString InstalledDocFolder(const QTemporaryDir& sandbox, const QString& commands) {
    const QString doc = sandbox.filePath("usr-share-doc-voksetup");
    const QString examples = doc + "/examples";
    // EXPECT is used throughout this function because the ASSERT macros return without a value,
    // which a function returning QString does not allow.
    EXPECT_TRUE(QDir().mkpath(examples));
    const QDir sources(QStringLiteral(VOK_SOURCE_DIR "/docs/examples"));
    for (const QString& name : sources.entryList(QDir::Files))
        EXPECT_TRUE(QFile::link(sources.filePath(name), examples + "/" + name));
    EXPECT_TRUE(QFile::link(QStringLiteral(VOK_SOURCE_DIR "/samples/sample.responses"),
                            examples + "/sample.responses"));
    // The search is for the installed path, so the commands must be passed in before that path is
    // replaced in them. The media are made only for blocks that name them.
    if (commands.contains(InstalledDoc + "/examples/media")) {
        EXPECT_EQ(
            QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {examples + "/media"}),
            0);
    }
    return doc;
}

// Each block runs in a folder of its own that stands for the source folder
// (its tools, docs and samples linked in), with voksetup and vokprogman on the
// path, a home of its own and no display; the package's documentation folder
// that the guides name stands in the sandbox. It must end with status 0.
class DocShellBlocks : public ::testing::TestWithParam<ShellBlock> {};

TEST_P(DocShellBlocks, RunAsWritten) {
    QTemporaryDir sandbox;
    // The links let commands such as tools/... resolve against the working directory, which is the
    // sandbox.
    for (const char* linked : {"tools", "docs", "samples"})
        ASSERT_TRUE(
            QFile::link(QStringLiteral(VOK_SOURCE_DIR "/") + linked, sandbox.filePath(linked)));
    QString commands = GetParam().commands;
    // The argument is evaluated before replace() changes the string, so InstalledDocFolder still
    // sees the path as the document writes it.
    commands.replace(InstalledDoc, InstalledDocFolder(sandbox, commands));
    QDir(sandbox.path()).mkpath("home");
    const QString programs = QFileInfo(VOKSETUP_EXE).absolutePath();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The folders of the built programs come first, so they win over copies installed on the
    // machine.
    env.insert("PATH", programs + ':' + programs + "/progman:" + env.value("PATH"));
    env.insert("HOME", sandbox.filePath("home"));
    // With the XDG data and config variables gone, their standard defaults lie under HOME, which
    // is in the sandbox, so the caller's own settings do not steer the run.
    for (const char* cleared : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WINEPREFIX",
                                "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        env.remove(cleared);
    QProcess shell;
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(sandbox.path());
    // Without -e only the last command's status would count, and without pipefail only the last
    // stage of a pipeline; with both, a failure at an earlier step ends the block with a nonzero
    // status.
    shell.start("bash", {"-e", "-o", "pipefail", "-c", commands});
    ASSERT_TRUE(shell.waitForFinished(240000)) << "still running";
    // The exit code means something only after a normal exit, so a shell ended by a signal is
    // caught here.
    EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(shell.exitCode(), 0)
        << commands.toStdString() << "\n--- stdout:\n"
        << shell.readAllStandardOutput().toStdString() << "\n--- stderr:\n"
        << shell.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Documents, DocShellBlocks, ::testing::ValuesIn(AllShellBlocks()),
    [](const ::testing::TestParamInfo<ShellBlock>& info) {
        QString name = info.param.document;
        name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
        return (name + "_line" + QString::number(info.param.line)).toStdString();
    });

// The convention holds: the pages that show commands show some as shell blocks.
TEST(DocShellBlocks, TheReadmeAndTheAdministratorsPagesHaveRunnableBlocks) {
    // Without this check, a page whose fences lost their language name would lose its tests
    // silently.
    for (const char* page : {"README.md", "docs/response-files.md", "docs/many-machines.md"})
        EXPECT_FALSE(ShellBlocksOf(page).empty()) << page;
}

struct Example {
    // Also the stem of two files in docs/examples: NAME.responses, which drives the run, and
    // NAME.log-excerpt, which its log must match.
    const char* name;
    // A function rather than a list, because the media and prefix paths are known only once the
    // test has made its temporary folder.
    QStringList (*arguments)(const QString& media, const QString& prefix);
    int exitCode;
};

// Keeps the log's box, dialog and end lines in their order and drops the others. The match is on
// the raw text, so it relies on "event" being the first key of a line, with no spaces. A missing
// log gives an empty result, which then differs from a filled excerpt.
QByteArray InteractionLines(const QString& logFile) {
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray kept;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("{\"event\":\"box\"") || line.startsWith("{\"event\":\"dialog\"") ||
            line.startsWith("{\"event\":\"end\""))
            kept += line + '\n';
    }
    return kept;
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void PrintTo(const Example& e, std::ostream* os) {
    *os << e.name;
}

class DocExamples : public ::testing::TestWithParam<Example> {};

TEST_P(DocExamples, RunGivesTheDocumentedLines) {
    const Example& e = GetParam();
    QTemporaryDir dir;
    const QString media = dir.path() + "/media";
    const QString prefix = dir.path() + "/prefix";
    ASSERT_EQ(QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {media}), 0);
    const QString examples = VOK_SOURCE_DIR "/docs/examples/";
    // The response file goes into the media folder because the argument functions below name it
    // there.
    ASSERT_TRUE(QFile::copy(examples + e.name + ".responses", media + "/" + e.name + ".responses"));
    QDir().mkpath(prefix + "/drive_c/windows");
    QStringList arguments = e.arguments(media, prefix);
    // The log option follows the example's own arguments, so in floppy-cancel it stands after the
    // two positional paths.
    arguments << "--log" << dir.path() + "/install.log";
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(media);
    process.start(VOKSETUP_EXE, arguments);
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), e.exitCode) << process.readAllStandardError().toStdString();
    // Compared as std::string so that GoogleTest prints a line-by-line difference of the two
    // texts.
    EXPECT_EQ(InteractionLines(dir.path() + "/install.log").toStdString(),
              Read(examples + e.name + ".log-excerpt").toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Documents, DocExamples,
    ::testing::Values(Example{"folder-install",
                              [](const QString& media, const QString& prefix) {
                                  // This run names no source or target on the command line; it
                                  // gives the program directory on D: instead and must end with 0.
                                  return QStringList{
                                      "--prefix",      prefix,
                                      "--drive",       "D:=" + media + "/disk1",
                                      "--program-dir", "D:\\",
                                      "--responses",   media + "/folder-install.responses"};
                              },
                              0},
                      Example{"floppy-cancel",
                              [](const QString& media, const QString& prefix) {
                                  // Here source and target are positional arguments, and the
                                  // cancelled run must end with 2.
                                  return QStringList{
                                      "--prefix",    prefix,
                                      "--drive",     "A:=" + media + "/disk1",
                                      "--responses", media + "/floppy-cancel.responses",
                                      "A:\\",        "C:\\VOKANDW"};
                              },
                              2}),
    [](const ::testing::TestParamInfo<Example>& info) {
        return QString(info.param.name).replace('-', '_').toStdString();
    });

} // namespace

namespace {

// The manual pages render without a warning, and voksetup(1) names every
// option that --help names.
TEST(ManPages, RenderWithoutWarnings) {
    for (const char* page : {"voksetup.1", "vokprogman.1"}) {
        QProcess man;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fixed width and locale keep the rendered text from depending on the terminal and
        // language of whoever runs the test.
        env.insert("MANWIDTH", "80");
        env.insert("LC_ALL", "C.UTF-8");
        man.setProcessEnvironment(env);
        man.start("man", {"--warnings", "-l", QStringLiteral(VOK_SOURCE_DIR "/docs/man/") + page});
        ASSERT_TRUE(man.waitForFinished(30000));
        EXPECT_EQ(man.exitCode(), 0) << page;
        // The warnings asked for with --warnings come on standard error, so it must stay empty
        // besides the exit code being 0.
        EXPECT_EQ(man.readAllStandardError().toStdString(), "") << page;
        const QString shown = QString::fromUtf8(man.readAllStandardOutput());
        // The newlines around the name accept only a heading alone on its line at the left margin,
        // not the word inside a sentence.
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"})
            EXPECT_TRUE(shown.contains(QStringLiteral("\n") + section + '\n'))
                << page << ": " << section;
    }
}

TEST(ManPages, VoksetupNamesEveryOptionOfItsHelp) {
    QProcess help;
    help.start(VOKSETUP_EXE, {"--help"});
    ASSERT_TRUE(help.waitForFinished(30000));
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    QFile page(VOK_SOURCE_DIR "/docs/man/voksetup.1");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(page.readAll());
    // Matches a help line of two spaces, an optional short form such as "-h, " and then the long
    // option, and captures the name without its dashes. The multiline option lets ^ match at the
    // start of each line.
    static const QRegularExpression option("^  (?:-[a-zA-Z], )?--([a-z-]+)",
                                           QRegularExpression::MultilineOption);
    int named = 0;
    for (auto it = option.globalMatch(text); it.hasNext(); ++named) {
        const QString name = it.next().captured(1);
        // The page's source writes hyphens as \-, so program-dir is looked for as
        // \-\-program\-dir. The inner copy is needed because replace() changes its string in
        // place.
        EXPECT_TRUE(source.contains("\\-\\-" + QString(name).replace("-", "\\-")))
            << name.toStdString();
    }
    // If the layout of the help changed so that the pattern matched nothing, the loop would pass
    // without checking anything; this lower bound prevents that.
    EXPECT_GE(named, 15);
}

} // namespace
