// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The forms runtime of one run: screen, mouse pointer, event pump, ending the
// program, the command line and the program's own folder. Message boxes shown
// to a person go through here; the answers layer decides who answers them.
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

class QWidget;
class QEventLoop;

namespace forms {

enum class Icon { None, Critical, Question, Exclamation, Information };
enum class Buttons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
// The runtime's answer values.
enum class Answer { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
enum class MousePointer { Default = 0, Arrow = 1, Hourglass = 11 };

QString IconName(Icon icon);        // "none", "critical", ...
QString ButtonsName(Buttons b);     // "OK", "OKCancel", "YesNo", ...
QString AnswerName(Answer a);       // "OK", "Cancel", "Yes", ...
QList<Answer> AnswersOf(Buttons b); // in the order they stand on the box

// Thrown by End in the installer's own code and caught in main; never thrown
// through Qt's frames.
struct EndProgram {
    int exitCode;
};

// A widget whose change waits for the next painting (a selection made many
// times between two frames): the runtime applies it just before painting.
class ChangeBeforePaint {
  public:
    virtual void ApplyBeforePaint() = 0;

  protected:
    ~ChangeBeforePaint() = default;
};

constexpr const char* ApplicationTitle = "VokSetup";

class Runtime {
  public:
    Runtime(QString commandLine, QString programDir);
    ~Runtime();

    const QString& Command() const { return commandLine_; } // Command$
    const QString& AppPath() const { return programDir_; }  // App.Path

    // Screen size in twips (1440 an inch at the screen's logical resolution).
    float ScreenWidth() const;
    float ScreenHeight() const;
    // A fixed screen size for tests and placement checks (twips); 0 clears it.
    void SetScreenSize(float widthTwips, float heightTwips);

    void SetMousePointer(MousePointer p);
    MousePointer GetMousePointer() const { return pointer_; }

    // DoEvents: runs pending window events, then the pump hook (the answers
    // layer counts pumps there), then ends the program if that was asked for.
    // Windows are painted at the display's pace: at most once a frame
    // (PaintInterval) from inside the pumps; what waits is painted by a later
    // pump, or by PaintNow. A full pass over the window events runs at most once
    // every EventPassIntervalUs: a pump that comes sooner after the last pass
    // runs only the hook (each pump counts as before), so a key or a click
    // waits at most that long, far less than a frame.
    void DoEvents(const QString& nameInHand = QString());
    void SetPumpHook(std::function<void(const QString&)> hook) { pumpHook_ = std::move(hook); }
    int PumpCount() const { return pumps_; }

    static constexpr int PaintIntervalMs = 16;
    static constexpr qint64 EventPassIntervalUs = 1000;
    // A control asks to show its changes at once (Refresh): painted now when a
    // frame has passed since the last painting, else at the next frame.
    void RefreshSoon(QWidget* control);
    // Paints every window that waits, at once: before a box or a dialog, and
    // when a long step starts or ends (the mouse pointer changes).
    void PaintNow();
    // Where the installer runs no pump for a while (an archive unpacks):
    // windows that were uncovered meanwhile are painted, and what waits is
    // painted too; no input is handled (keys, clicks and close requests stay
    // queued for the next pump) and the pump hook does not run.
    void PaintExposedWindows();
    // Asks for change->ApplyBeforePaint() just before the next painting of any
    // window (once, however often asked). False where nothing is painted at the
    // display's pace (no widgets): the caller applies the change itself.
    bool ApplyBeforeNextPaint(QWidget* widget, ChangeBeforePaint* change);

    // End: stop at once. In the installer's own code it throws EndProgram; inside
    // a Qt event handler (HandlerScope open) it is recorded, every nested loop is
    // closed, and CheckEnd throws once control is back in the installer's code.
    void End(int exitCode);
    void CheckEnd();
    bool EndRequested() const { return endRequested_; }
    int ExitCode() const { return exitCode_; }

    // Runs an event handler of ours inside a HandlerScope. An EndProgram thrown
    // by the handler becomes End(code); any other exception is kept, every modal
    // loop is closed, and CheckEnd rethrows it once back in the installer's code.
    void RunHandler(const std::function<void()>& handler);

    // Marks the time a Qt event handler of ours runs.
    class HandlerScope {
      public:
        explicit HandlerScope(Runtime& r) : r_(r) { ++r_.handlerDepth_; }
        ~HandlerScope() { --r_.handlerDepth_; }

      private:
        Runtime& r_;
    };

    // A real message box for a person; an empty title shows "VokSetup". A box
    // closed because the end was asked for answers Cancel (No, or its first
    // button, when it has no Cancel).
    Answer ShowMessageBox(const QString& text, Buttons buttons, Icon icon, const QString& title);
    // Runs a modal loop until the window is hidden or the end was asked for.
    void RunModal(QWidget* window);
    // Shows the window application-modal without a loop of its own and lets
    // pending events (its activation) run once: for windows that the answers
    // layer operates itself.
    void OpenModal(QWidget* window);

    class Events; // the runtime's own look at Qt's events

  private:
    friend class Events;
    bool PaintDue() const;
    void ApplyChangesBeforePaint();
    bool EventPassDue() const;
    void RunEventPass();
    void Painted();
    bool InsideQt() const { return handlerDepth_ > 0 || qtDepth_ > 0; }
    void CloseModalLoops();

    QString commandLine_;
    QString programDir_;
    MousePointer pointer_ = MousePointer::Default;
    float fixedWidth_ = 0, fixedHeight_ = 0;
    std::function<void(const QString&)> pumpHook_;
    int pumps_ = 0;
    int handlerDepth_ = 0;
    int qtDepth_ = 0; // Qt's own frames of ours: processEvents, modal loops, boxes
    bool endRequested_ = false;
    int exitCode_ = 0;
    bool overrideCursorSet_ = false;
    std::exception_ptr pendingFailure_;
    QList<QEventLoop*> loops_;
    QElapsedTimer sincePaint_;
    QElapsedTimer sinceEventPass_;
    struct WaitingChange {
        QPointer<QWidget> widget;
        ChangeBeforePaint* change;
    };
    QList<WaitingChange> changesBeforePaint_;
    bool pacing_ = false; // inside a pump: painting waits for its frame
    std::unique_ptr<Events> events_;
};

// Twips and pixels at the screen's logical resolution.
double TwipsPerPixelX();
double TwipsPerPixelY();
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);

} // namespace forms
