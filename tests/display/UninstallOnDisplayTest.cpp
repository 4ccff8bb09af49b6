// SPDX-License-Identifier: GPL-3.0-or-later
// --uninstall as a person runs it on a real display: the question box in the
// forms' look answered Yes with a typed key, then the result box with Enter;
// and No, which leaves everything in place.
#include "display/OnDisplay.h"
#include "platform/forms/FamilyIcon.h"
#include <QImage>
#include <QThread>

namespace {

// The install the person then takes away: unattended, on the same display.
void Install(InstallerOnDisplay& app) {
    app.PutMedia("README.TXT", "Read me\r\n");
    app.PutMedia("DATA/PARTS.DAT", "parts\r\n");
    app.Start({"--unattended", "--quiet"});
    ASSERT_EQ(app.WaitForEnd(60000), 0);
    ASSERT_TRUE(QFileInfo::exists(app.Host("prefix/drive_c/VOKANDW/DATA/PARTS.DAT")));
}

// The nth box of the run, once it is answered.
std::optional<QJsonObject> AnsweredBox(InstallerOnDisplay& app, size_t n) {
    std::optional<QJsonObject> box;
    RealDisplay::WaitUntil(
        [&] {
            const auto boxes = app.Events("box");
            if (boxes.size() > n)
                box = boxes[n];
            return box.has_value();
        },
        15000);
    return box;
}

// The box up and in focus; with VOK_SCREENSHOTS its picture is kept there.
XWindow AwaitBox(RealDisplay& x, InstallerOnDisplay& app, const char* picture) {
    const auto box = app.WaitForDialog();
    EXPECT_TRUE(box.has_value());
    if (!box)
        return XWindow{};
    EXPECT_TRUE(app.WaitForFocusIn(*box));
    const QString folder = qEnvironmentVariable("VOK_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QThread::msleep(300); // painted
        x.Grab(x.Frame(*box)).save(folder + "/" + picture);
    }
    return *box;
}

// The title-bar icon a window carries (_NET_WM_ICON: width, height, then
// ARGB pixels), as its first picture.
QImage WindowIcon(RealDisplay& x, const XWindow& w) {
    const std::vector<uint32_t> icon = x.Cardinals(w, "_NET_WM_ICON");
    if (icon.size() < 2 || icon.size() < 2 + size_t(icon[0]) * icon[1])
        return QImage();
    QImage picture(static_cast<int>(icon[0]), static_cast<int>(icon[1]), QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int i = 0; i < picture.width(); ++i)
            picture.setPixel(i, y, icon[2 + size_t(y) * icon[0] + size_t(i)]);
    return picture;
}

void ExpectTheFamilysIcon(RealDisplay& x, const XWindow& w, const char* which) {
    EXPECT_EQ(WindowIcon(x, w), forms::FamilyIcon().convertToFormat(QImage::Format_ARGB32))
        << which << " carries no family icon";
}

TEST(UninstallOnDisplay, YesTypedRemovesTheInstallAndTheResultIsShown) {
    RealDisplay x(RealDisplay::WithWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay app(x);
    Install(app);
    app.Start({"--uninstall"}, {"C:\\VOKANDW"});
    ExpectTheFamilysIcon(x, AwaitBox(x, app, "uninstall-question.png"), "the question");
    ASSERT_TRUE(x.Key("y"));
    const auto question = AnsweredBox(app, 0);
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ((*question)["title"].toString(), SetupTitle);
    EXPECT_EQ((*question)["buttons"].toString(), "YesNo");
    EXPECT_EQ((*question)["icon"].toString(), "question");
    EXPECT_TRUE((*question)["text"].toString().startsWith(
        "Remove the programs and data that Setup installed in C:\\VOKANDW ?"));
    EXPECT_EQ((*question)["answer"].toString(), "Yes");

    const XWindow result = AwaitBox(x, app, "uninstall-result.png");
    EXPECT_NE(result.id, 0u);
    ExpectTheFamilysIcon(x, result, "the result");
    ASSERT_TRUE(x.Key("Return"));
    EXPECT_EQ(app.WaitForEnd(), 0);
    const auto done = AnsweredBox(app, 1);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ((*done)["icon"].toString(), "information");
    EXPECT_TRUE((*done)["text"].toString().startsWith("C:\\VOKANDW: "))
        << (*done)["text"].toString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(app.Host("prefix/drive_c/VOKANDW")));
    EXPECT_FALSE(QFileInfo::exists(app.Host("prefix/drive_c/windows/VokandW.ini")));
    EXPECT_FALSE(QFileInfo::exists(app.Host("prefix/voksetup")));
}

// A program directory without an install: the refusal is said on standard
// error and shown in a box, which Enter closes.
TEST(UninstallOnDisplay, AFolderWithoutAnInstallIsRefusedInABox) {
    RealDisplay x(RealDisplay::WithWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay app(x);
    app.Start({"--uninstall"}, {"C:\\NOTHERE"});
    const auto box = x.WaitForWindow("VokSetup");
    ASSERT_TRUE(box) << "no box showed the refusal";
    ASSERT_TRUE(app.WaitForFocusIn(*box));
    ExpectTheFamilysIcon(x, *box, "the refusal");
    EXPECT_TRUE(app.Running()) << "the run did not wait for the box";
    ASSERT_TRUE(x.Key("Return"));
    EXPECT_EQ(app.WaitForEnd(), 3);
}

TEST(UninstallOnDisplay, NoTypedLeavesEverythingInPlace) {
    RealDisplay x(RealDisplay::WithWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay app(x);
    Install(app);
    app.Start({"--uninstall"}, {});
    AwaitBox(x, app, "uninstall-question-no.png");
    ASSERT_TRUE(x.Key("n"));
    EXPECT_EQ(app.WaitForEnd(), 2);
    const auto question = AnsweredBox(app, 0);
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ((*question)["answer"].toString(), "No");
    EXPECT_EQ(app.Events("box").size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(app.Host("prefix/drive_c/VOKANDW/DATA/PARTS.DAT")));
    EXPECT_EQ(app.Events("file").size(), 0u);
}

} // namespace
