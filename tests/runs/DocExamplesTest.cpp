// The worked examples of the response-file and install-log documents, run as
// their comments say: the run's box, dialog and end lines must be the excerpt.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Example {
    const char* name;
    QStringList (*arguments)(const QString& media, const QString& prefix);
    int exitCode;
};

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

class DocExamples : public ::testing::TestWithParam<Example> {};

TEST_P(DocExamples, RunGivesTheDocumentedLines) {
    const Example& e = GetParam();
    QTemporaryDir dir;
    const QString media = dir.path() + "/media";
    const QString prefix = dir.path() + "/prefix";
    ASSERT_EQ(QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {media}), 0);
    const QString examples = VOK_SOURCE_DIR "/docs/examples/";
    ASSERT_TRUE(QFile::copy(examples + e.name + ".responses", media + "/" + e.name + ".responses"));
    QDir().mkpath(prefix + "/drive_c/windows");
    QStringList arguments = e.arguments(media, prefix);
    arguments << "--log" << dir.path() + "/install.log";
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(media);
    process.start(VOKSETUP_EXE, arguments);
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), e.exitCode) << process.readAllStandardError().toStdString();
    EXPECT_EQ(InteractionLines(dir.path() + "/install.log").toStdString(),
              Read(examples + e.name + ".log-excerpt").toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Documents, DocExamples,
    ::testing::Values(Example{"folder-install",
                              [](const QString& media, const QString& prefix) {
                                  return QStringList{
                                      "--prefix",      prefix,
                                      "--drive",       "D:=" + media + "/disk1",
                                      "--program-dir", "D:\\",
                                      "--responses",   media + "/folder-install.responses"};
                              },
                              0},
                      Example{"floppy-cancel",
                              [](const QString& media, const QString& prefix) {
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
