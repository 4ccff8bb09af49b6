// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window and the notice window offscreen, with plain title
// bars of its own ("offscreen-*.png"); the user guide's pictures are taken on a
// real display by tests/display/ScreenshotsTest.cpp. Runs only when
// VOK_SCREENSHOTS names the folder to write into:
//   VOK_SCREENSHOTS=docs/images build/test_setup --gtest_filter='MainWindowScreenshots*'
#include "install/Notice.h"
#include "setup/Progress.h"
#include "setup/VokSetup1.h"
#include "support/TestPlatform.h"
#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The members are initialised in this order: s needs p, and main needs s. Each test gets a fresh
// set.
struct MainWindowScreenshots : ::testing::Test {
    TestPlatform p;
    SetupState& s = p.s();
    VokSetup1& main = s.main();
    QString folder;

    void SetUp() override {
        folder = qEnvironmentVariable("VOK_SCREENSHOTS");
        // The skip returns from SetUp and keeps the test body from running, so without the
        // variable no folder is made and no picture is written.
        if (folder.isEmpty())
            GTEST_SKIP() << "set VOK_SCREENSHOTS to a folder to render the pictures";
        // Saving an image does not create folders, so the whole path is made first.
        QDir().mkpath(folder);
        // These names fill the file list once File1 points at A:\. Changing the root names or
        // their order can move the entry that ShowCopy selects by index.
        for (const char* f : {"VOKSETUP.EXE", "SETUP.LST", "C-MAN.CHC", "C-DAF.CHC", "B-VOKHLP.CHC",
                              "VOKANDW/VOKANDW.EXE", "VOKANDW/VOKANDW.HLP", "VOKANDW/VOKLKMP.HLP",
                              "VOKANDW/HOBELW.EXE", "VOKANDW/ZARNOW.EXE", "VOKANDW/README.TXT",
                              "KD/C-MAN.CHC", "KD/C-DAF.CHC", "MANUALS/VOKMAN.PDF"})
            p.put('A', f);
        s.SourcePath = "A:\\";
        s.DestPath = "C:\\VOKANDW\\";
        // Install sequence, steps 2 to 4.
        main.FraUZ.SetVisible(false);
        // The state is set before the window is shown, so that it appears maximized and the
        // pictures have the full size.
        main.SetWindowState(forms::WindowState::Maximized);
        ShowMainWindow(s, SetupCaption);
        // The maximized size arrives with the events, and later drawing on the bar relies on it.
        Settle();
    }
    // Handling an event can post further ones, such as a repaint after a resize, so the queue is
    // emptied several times.
    void Settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    // Offscreen windows have no title bar of their own; the pictures get a
    // plain one with the window's caption and its title-bar buttons.
    static QImage Framed(const QImage& client, const QString& caption, bool buttons) {
        constexpr int bar = 22;
        // The extra pixels are a one-pixel edge on the left, right and bottom, plus the bar on
        // top: an 800 by 600 client gives 802 by 623.
        QImage framed(client.width() + 2, client.height() + bar + 1, QImage::Format_RGB32);
        framed.fill(QColor(64, 64, 64));
        QPainter p(&framed);
        // The blue covers rows 1 to 21, which leaves row 0 as the top edge and lets the client
        // start at row 22.
        p.fillRect(QRect(1, 1, client.width(), bar - 1), QColor(0, 0, 128));
        p.setPen(Qt::white);
        QFont font(forms::ResolveFontFamily("MS Sans Serif"));
        font.setPointSizeF(8.25);
        font.setBold(true);
        p.setFont(font);
        // The caption's rectangle ends 72 pixels before the client's width, clear of the first
        // button, which starts 62 before it.
        p.drawText(QRect(8, 1, client.width() - 80, bar - 1), Qt::AlignVCenter, caption);
        if (buttons) {
            for (int i = 0; i < 3; ++i) {
                // The boxes are 16 wide at a pitch of 20. For a client 800 wide they start at 738,
                // 758 and 778.
                const QRect box(client.width() - 3 * 20 + i * 20 - 2, 4, 16, 14);
                p.fillRect(box, QColor(192, 192, 192));
                p.setPen(Qt::black);
                p.drawText(box, Qt::AlignCenter, QStringList{"_", "\u25a1", "x"}[i]);
            }
        }
        p.drawImage(1, bar, client);
        return framed;
    }
    // A failed assertion leaves only this helper, not the test that called it, so the tests call
    // it last.
    void Save(const QImage& image, const char* name) {
        const QString path = folder + "/offscreen-" + name;
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }
    // The pass starts: what the sequence shows before the scan.
    void ShowPass() {
        // ShowCopy builds on this state, so list and bar are emptied before anything is added.
        main.List1.Clear();
        main.PicM.Cls();
        main.List1.AddItem(s.SourcePath);
        main.LblS.SetCaption("  " + s.SourcePath + " --> -->");
        main.LblS.SetVisible(true);
        main.List1.SetVisible(true);
        main.File1.SetPath(s.SourcePath);
        main.File1.SetVisible(true);
    }
    // The copy pass in the root directory, unpacking a chassis data archive.
    void ShowCopy() {
        ShowPass();
        for (const char* dir : {"A:\\KD", "A:\\MANUALS", "A:\\VOKANDW"})
            main.List1.AddItem(dir);
        main.PicM.SetDrawColor(QColor(0x00, 0xFF, 0x00));
        // A short scan is played through: 13 steps of one column take ProgressPos from 1 to 14.
        // That value becomes the total, from which ScaleProgress sets the step for the copy pass.
        s.ProgressPos = 1;
        s.ProgressRowOffset = 0;
        s.ProgressStep = 1;
        Steps(13);
        s.ProgressTotal = s.ProgressPos;
        ScaleProgress(s);
        for (forms::LineControl* l : {&main.Line1, &main.Line2, &main.Line3, &main.Line4})
            l->SetVisible(true);
        main.LblD.SetCaption("-->  " + s.DestPath);
        main.LblD.SetVisible(true);
        main.List2.SetVisible(true);
        // The copy pass, two directories in.
        s.ProgressPos = 1;
        // Position and row go back to the start so that the red copy steps are drawn over the
        // green columns of the scan. ProgressStep keeps its scaled value.
        s.ProgressRowOffset = 0;
        main.PicM.SetDrawColor(QColor(255, 0, 0));
        for (const char* target : {"C:\\VOKANDW\\"}) {
            main.List2.AddItem(target);
            Steps(3);
        }
        main.List1.SetListIndex(0);
        main.List2.SetListIndex(0);
        main.File1.SetPath("A:\\");
        // The index counts from 0, so 2 is the third root file, C-MAN.CHC, and the caption set
        // next has to agree with it.
        main.File1.SetListIndex(2);
        main.LblFile.SetCaption("C-MAN.CHC");
        main.FraUZ.SetVisible(true);
        main.LblUZFiles.SetCaption("MAN\\TGA-18.DAT");
        main.LblUZFiles2.SetCaption("C:\\KD\\C-MAN.CHC");
        main.LblPerCent.SetCaption("45 %");
    }
    void Steps(int count) {
        for (int i = 0; i < count; ++i)
            StepProgress(s);
    }
};

TEST_F(MainWindowScreenshots, BeforeAPass) {
    Save(Framed(main.Grab(), main.Caption(), true), "main-window-start.png");
}

TEST_F(MainWindowScreenshots, DuringTheScan) {
    ShowPass();
    // Three directories of 60 steps take the position from 1 to 181, well inside the first row.
    s.ProgressPos = 1;
    s.ProgressRowOffset = 0;
    s.ProgressStep = 1;
    main.PicM.SetDrawColor(QColor(0x00, 0xFF, 0x00));
    for (const char* dir : {"A:\\KD", "A:\\MANUALS", "A:\\VOKANDW"}) {
        main.List1.AddItem(dir);
        Steps(60);
    }
    // ShowPass has put the source path at index 0, so index 3 is the last directory added,
    // A:\VOKANDW.
    main.List1.SetListIndex(3);
    Settle();
    Save(Framed(main.Grab(), main.Caption(), true), "main-window-scan.png");
}

TEST_F(MainWindowScreenshots, DuringTheCopyWithAnArchive) {
    ShowCopy();
    Settle();
    Save(Framed(main.Grab(), main.Caption(), true), "main-window-copy.png");
}

// The notice over the main window, where the user sees it.
TEST_F(MainWindowScreenshots, TheNotice) {
    ShowCopy();
    // ShowCopy has made the frame visible; this picture goes without it.
    main.FraUZ.SetVisible(false);
    ShowNotice(s, SetupCaption, "Creating Program Manager Icon...");
    Settle();
    QImage view = main.Grab();
    const QWidget* notice = s.NoticeWindow->widget();
    // Both corners are taken in global coordinates, so their difference is the notice's place
    // within the grabbed main window.
    const QPoint at = notice->mapToGlobal(QPoint(0, 0)) - main.widget()->mapToGlobal(QPoint(0, 0));
    QPainter painter(&view);
    const QImage framed = Framed(s.NoticeWindow->Grab(), s.NoticeWindow->Caption(), false);
    // Framed puts the client at (1, 22), so the framed picture moves back by that much. With the
    // notice at (300, 200) it is drawn at (299, 178), and the notice's contents land on (300,
    // 200).
    painter.drawImage(at - QPoint(1, 22), framed);
    // Painting on the view has to be finished before Framed reads it.
    painter.end();
    Save(Framed(view, main.Caption(), true), "notice-window.png");
}

} // namespace
