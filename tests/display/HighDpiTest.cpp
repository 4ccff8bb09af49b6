// SPDX-License-Identifier: GPL-3.0-or-later
// build/voksetup at scale 2 on X11 (a 192-dpi screen, QT_SCALE_FACTOR=2): the
// window manager reports its frame in device pixels, the forms are placed in
// logical ones; Choose Files stands whole at the top left by its outer frame.
#include "display/OnDisplay.h"
#include <QThread>

namespace {

constexpr int Scale = 2;

TEST(HighDpiOnDisplay, ChooseFilesStandsWholeAtTheTopLeftByItsFrameAtScale2) {
    RealDisplay x(RealDisplay::WithWindowManager, QSize(1024, 768) * Scale, 96 * Scale);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    QProcessEnvironment env = x.Environment();
    env.insert("QT_SCALE_FACTOR", QString::number(Scale));
    InstallerOnDisplay setup(&x, env);
    setup.PutMedia("C-MAN.CHC", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    setup.Start();
    const auto dialog = x.WaitForWindow(SetupTitle, [](const XWindow& w) {
        return w.width < 700 * Scale && w.height < 500 * Scale;
    });
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(setup.WaitForFocusIn(*dialog));
    x.Key("alt+c");
    const auto choose = x.WaitForWindow("Choose Files");
    ASSERT_TRUE(choose);
    ASSERT_TRUE(setup.WaitForFocusIn(*choose));
    // Its frame, title bar included, at the screen's corner (device pixels
    // as the server has them; less than a logical pixel off where the frame
    // is an odd number of device pixels wide), the list and OK whole inside.
    const auto atTheCorner = [&] {
        const QPoint at = x.Frame(*choose).topLeft();
        return at.x() >= 0 && at.y() >= 0 && at.x() < Scale && at.y() < Scale;
    };
    EXPECT_TRUE(RealDisplay::WaitUntil(atTheCorner))
        << "the frame stands at " << x.Frame(*choose).x() << "," << x.Frame(*choose).y();
    const QRect inside = x.Refreshed(*choose)->Inside();
    EXPECT_GE(inside.width(), (240 + 9735) / 15 * Scale);
    EXPECT_GE(inside.height(), 5775 / 15 * Scale);
    const QString folder = qEnvironmentVariable("VOK_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QThread::msleep(300);
        x.Grab(x.Frame(*choose))
            .save(folder + "/choose-files-scale2-" + x.WindowManager() + ".png");
    }
    x.Key("Tab");
    x.Key("space");
    EXPECT_EQ(setup.WaitForEnd(), 0);
}

} // namespace
