// SPDX-License-Identifier: GPL-3.0-or-later
// The main window while an archive unpacks, on a real display under the tier's
// window manager and under none: the unpack runs no event pump, yet the part
// of the window that Choose Files covered is painted again as soon as the
// dialog has gone, while a key typed meanwhile waits for the next pump.
#include "display/OnDisplay.h"
#include "platform/unzip/ZipBuilder.h"
#include <QColor>
#include <gtest/gtest.h>

namespace {

constexpr int Members = 40000;

int CountColour(const QImage& image, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

int Unpacked(const InstallerOnDisplay& setup) {
    int n = 0;
    for (const QJsonObject& e : setup.Events("file"))
        n += e.value("op").toString() == "unpack";
    return n;
}

class UnpackOnDisplay : public ::testing::TestWithParam<RealDisplay::Manager> {};

TEST_P(UnpackOnDisplay, TheWindowThatChooseFilesUncoveredIsPaintedDuringTheUnpack) {
    RealDisplay x(GetParam());
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay setup(x);
    // The first root file an archive of many small members (it takes seconds
    // to unpack); a chassis data file, so that Choose Files comes first.
    std::vector<ZipMember> members;
    for (int i = 0; i < Members; ++i)
        members.push_back(
            {QString("D%1.DAT").arg(i, 5, 10, QChar('0')).toStdString(), QByteArray(100, 'x')});
    WriteZip(setup.Host("media/B-BIG.ZIP"), members);
    setup.PutMedia("C-MAN.CHC", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    setup.Start();
    const auto dialog = setup.WaitForDialog();
    ASSERT_TRUE(dialog && setup.WaitForFocusIn(*dialog));
    x.Key("alt+c");
    const auto choose = x.WaitForWindow("Choose Files");
    ASSERT_TRUE(choose && setup.WaitForFocusIn(*choose));
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Frame(*choose).topLeft() == QPoint(0, 0); }));
    RealDisplay::WaitUntil([] { return false; }, 400);
    const QRect covered = x.Refreshed(*choose)->Inside();
    const QColor dialogGrey(0xE0, 0xE0, 0xE0);
    const int greyAtOpen = CountColour(x.Grab(covered), dialogGrey);
    ASSERT_GT(greyAtOpen, covered.width() * covered.height() / 8);
    x.Key("Tab");
    x.Key("Return");
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return Unpacked(setup) > 0; }, 20000));
    RealDisplay::WaitUntil([] { return false; }, 500);
    const QImage during = x.Grab(covered);
    ASSERT_LT(Unpacked(setup), Members) << "the unpack was over before the screen was looked at";
    // The extraction box FraUZ (120, 5640 twips in, 11205 x 1140) with its
    // grey and white frame.
    const auto main = setup.WaitForMainWindow();
    ASSERT_TRUE(main);
    const QImage extraction =
        x.Grab(QRect(main->x + 120 / 15, main->y + 5640 / 15, 11205 / 15, 1140 / 15));
    EXPECT_GT(CountColour(extraction, QColor(128, 128, 128)), 2 * 11205 / 15)
        << "the extraction box has no frame";
    EXPECT_LT(CountColour(during, dialogGrey), greyAtOpen / 10)
        << "the ghost of Choose Files stayed on the main window";
    // Esc during the unpack waits for the next pump: the box comes once the
    // archive is unpacked.
    x.Key("Escape");
    const auto box = x.WaitForWindow("VokSetup", {}, 30000);
    ASSERT_TRUE(box);
    EXPECT_EQ(Unpacked(setup), Members) << "a key was handled during the unpack";
    ASSERT_TRUE(setup.WaitForFocusIn(*box));
    x.Key("alt+n");
    EXPECT_EQ(setup.WaitForEnd(60000), 0);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, UnpackOnDisplay,
                         ::testing::Values(RealDisplay::WithWindowManager,
                                           RealDisplay::WithoutWindowManager),
                         [](const ::testing::TestParamInfo<RealDisplay::Manager>& info) {
                             return info.param == RealDisplay::WithoutWindowManager
                                        ? "WithoutWindowManager"
                                        : "WithWindowManager";
                         });

} // namespace
