#include "platform/forms/Runtime.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace forms {

namespace {

constexpr double TwipsPerInch = 1440.0;
// Without a screen the runtime answers as a 96 dots-per-inch display does.
constexpr double FallbackTwipsPerPixel = 15.0;
constexpr int FallbackScreenWidthPixels = 800;
constexpr int FallbackScreenHeightPixels = 600;

QScreen* PrimaryScreen() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::primaryScreen()
               : nullptr;
}

// Counts a Qt frame of ours (event processing, a modal loop, a message box), so
// that End knows not to throw through it; also when the frame is left by an
// exception.
class QtFrame {
  public:
    explicit QtFrame(int& depth) : depth_(depth) { ++depth_; }
    ~QtFrame() { --depth_; }
    QtFrame(const QtFrame&) = delete;
    QtFrame& operator=(const QtFrame&) = delete;

  private:
    int& depth_;
};

// Ends a modal loop when its window is hidden.
class HideWatch : public QObject {
  public:
    explicit HideWatch(QEventLoop& loop) : loop_(loop) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide)
            loop_.quit();
        return false;
    }

  private:
    QEventLoop& loop_;
};

QMessageBox::Icon QtIcon(Icon icon) {
    switch (icon) {
    case Icon::Critical:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Exclamation:
        return QMessageBox::Warning;
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton QtButton(Answer a) {
    switch (a) {
    case Answer::OK:
        return QMessageBox::Ok;
    case Answer::Cancel:
        return QMessageBox::Cancel;
    case Answer::Abort:
        return QMessageBox::Abort;
    case Answer::Retry:
        return QMessageBox::Retry;
    case Answer::Ignore:
        return QMessageBox::Ignore;
    case Answer::Yes:
        return QMessageBox::Yes;
    case Answer::No:
        return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

// The answer of a box that was closed because the program ends.
Answer EndingAnswer(Buttons buttons) {
    const QList<Answer> answers = AnswersOf(buttons);
    if (answers.contains(Answer::Cancel))
        return Answer::Cancel;
    if (answers.contains(Answer::No))
        return Answer::No;
    return answers.first();
}

// The system's line break inside a text is LF CR; a label shows one break for it.
QString DisplayText(QString text) {
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    return text;
}

} // namespace

QString IconName(Icon icon) {
    switch (icon) {
    case Icon::Critical:
        return QStringLiteral("critical");
    case Icon::Question:
        return QStringLiteral("question");
    case Icon::Exclamation:
        return QStringLiteral("exclamation");
    case Icon::Information:
        return QStringLiteral("information");
    case Icon::None:
        break;
    }
    return QStringLiteral("none");
}

QString ButtonsName(Buttons b) {
    switch (b) {
    case Buttons::OKCancel:
        return QStringLiteral("OKCancel");
    case Buttons::AbortRetryIgnore:
        return QStringLiteral("AbortRetryIgnore");
    case Buttons::YesNoCancel:
        return QStringLiteral("YesNoCancel");
    case Buttons::YesNo:
        return QStringLiteral("YesNo");
    case Buttons::RetryCancel:
        return QStringLiteral("RetryCancel");
    case Buttons::OK:
        break;
    }
    return QStringLiteral("OK");
}

QString AnswerName(Answer a) {
    switch (a) {
    case Answer::Cancel:
        return QStringLiteral("Cancel");
    case Answer::Abort:
        return QStringLiteral("Abort");
    case Answer::Retry:
        return QStringLiteral("Retry");
    case Answer::Ignore:
        return QStringLiteral("Ignore");
    case Answer::Yes:
        return QStringLiteral("Yes");
    case Answer::No:
        return QStringLiteral("No");
    case Answer::OK:
        break;
    }
    return QStringLiteral("OK");
}

QList<Answer> AnswersOf(Buttons b) {
    switch (b) {
    case Buttons::OKCancel:
        return {Answer::OK, Answer::Cancel};
    case Buttons::AbortRetryIgnore:
        return {Answer::Abort, Answer::Retry, Answer::Ignore};
    case Buttons::YesNoCancel:
        return {Answer::Yes, Answer::No, Answer::Cancel};
    case Buttons::YesNo:
        return {Answer::Yes, Answer::No};
    case Buttons::RetryCancel:
        return {Answer::Retry, Answer::Cancel};
    case Buttons::OK:
        break;
    }
    return {Answer::OK};
}

double TwipsPerPixelX() {
    QScreen* screen = PrimaryScreen();
    return screen ? TwipsPerInch / screen->logicalDotsPerInchX() : FallbackTwipsPerPixel;
}

double TwipsPerPixelY() {
    QScreen* screen = PrimaryScreen();
    return screen ? TwipsPerInch / screen->logicalDotsPerInchY() : FallbackTwipsPerPixel;
}

int TwipsToPixelsX(double twips) {
    return qRound(twips / TwipsPerPixelX());
}

int TwipsToPixelsY(double twips) {
    return qRound(twips / TwipsPerPixelY());
}

Runtime::Runtime(QString commandLine, QString programDir)
    : commandLine_(std::move(commandLine)), programDir_(std::move(programDir)) {}

Runtime::~Runtime() {
    if (overrideCursorSet_ && PrimaryScreen())
        QGuiApplication::restoreOverrideCursor();
}

float Runtime::ScreenWidth() const {
    if (fixedWidth_ > 0)
        return fixedWidth_;
    QScreen* screen = PrimaryScreen();
    const int pixels = screen ? screen->size().width() : FallbackScreenWidthPixels;
    return static_cast<float>(pixels * TwipsPerPixelX());
}

float Runtime::ScreenHeight() const {
    if (fixedHeight_ > 0)
        return fixedHeight_;
    QScreen* screen = PrimaryScreen();
    const int pixels = screen ? screen->size().height() : FallbackScreenHeightPixels;
    return static_cast<float>(pixels * TwipsPerPixelY());
}

void Runtime::SetScreenSize(float widthTwips, float heightTwips) {
    const bool clear = widthTwips <= 0 || heightTwips <= 0;
    fixedWidth_ = clear ? 0 : widthTwips;
    fixedHeight_ = clear ? 0 : heightTwips;
}

void Runtime::SetMousePointer(MousePointer p) {
    pointer_ = p;
    if (!PrimaryScreen())
        return;
    if (p == MousePointer::Default) {
        if (overrideCursorSet_)
            QGuiApplication::restoreOverrideCursor();
        overrideCursorSet_ = false;
        return;
    }
    const QCursor cursor(p == MousePointer::Hourglass ? Qt::WaitCursor : Qt::ArrowCursor);
    if (overrideCursorSet_)
        QGuiApplication::changeOverrideCursor(cursor);
    else
        QGuiApplication::setOverrideCursor(cursor);
    overrideCursorSet_ = true;
}

void Runtime::DoEvents(const QString& nameInHand) {
    if (InsideQt() && (endRequested_ || pendingFailure_))
        return;
    CheckEnd();
    if (QCoreApplication::instance()) {
        QtFrame frame(qtDepth_);
        QCoreApplication::processEvents();
    }
    ++pumps_;
    if (pumpHook_)
        pumpHook_(nameInHand);
    CheckEnd();
}

void Runtime::End(int exitCode) {
    if (!endRequested_) {
        endRequested_ = true;
        exitCode_ = exitCode;
    }
    if (!InsideQt())
        throw EndProgram{exitCode_};
    CloseModalLoops();
}

void Runtime::CheckEnd() {
    if (InsideQt())
        return;
    if (pendingFailure_) {
        std::exception_ptr failure = pendingFailure_;
        pendingFailure_ = nullptr;
        // The run stops with the failure; later checks end it as the failure did.
        endRequested_ = true;
        std::rethrow_exception(failure);
    }
    if (endRequested_)
        throw EndProgram{exitCode_};
}

void Runtime::RunHandler(const std::function<void()>& handler) {
    HandlerScope scope(*this);
    try {
        handler();
    } catch (const EndProgram& end) {
        End(end.exitCode);
    } catch (...) {
        if (!pendingFailure_)
            pendingFailure_ = std::current_exception();
        CloseModalLoops();
    }
}

void Runtime::CloseModalLoops() {
    for (QEventLoop* loop : loops_)
        loop->quit();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            dialog->reject();
    }
}

Answer Runtime::ShowMessageBox(const QString& text, Buttons buttons, Icon icon,
                               const QString& title) {
    CheckEnd();
    if (endRequested_ || pendingFailure_)
        return EndingAnswer(buttons);
    const QList<Answer> answers = AnswersOf(buttons);
    QMessageBox::StandardButtons qtButtons;
    for (Answer a : answers)
        qtButtons |= QtButton(a);
    QMessageBox box(QtIcon(icon), title.isEmpty() ? QString(ApplicationTitle) : title,
                    DisplayText(text), qtButtons);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QtButton(answers.first()));
    int pressed = QMessageBox::NoButton;
    {
        QtFrame frame(qtDepth_);
        pressed = box.exec();
    }
    CheckEnd();
    if (endRequested_ || pendingFailure_)
        return EndingAnswer(buttons);
    for (Answer a : answers) {
        if (pressed == QtButton(a))
            return a;
    }
    return EndingAnswer(buttons);
}

namespace {

void MakeApplicationModal(QWidget* window) {
    if (window->windowModality() != Qt::ApplicationModal) {
        // Modality takes effect only when the window is shown afresh.
        window->hide();
        window->setWindowModality(Qt::ApplicationModal);
    }
}

} // namespace

void Runtime::OpenModal(QWidget* window) {
    CheckEnd();
    if (!window || endRequested_ || pendingFailure_)
        return;
    MakeApplicationModal(window);
    window->show();
    {
        QtFrame frame(qtDepth_);
        QCoreApplication::processEvents();
    }
    CheckEnd();
}

void Runtime::RunModal(QWidget* window) {
    CheckEnd();
    if (!window || endRequested_ || pendingFailure_)
        return;
    MakeApplicationModal(window);
    QPointer<QWidget> guard(window);
    QEventLoop loop;
    HideWatch watch(loop);
    window->installEventFilter(&watch);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->show();
    loops_.append(&loop);
    {
        QtFrame frame(qtDepth_);
        while (guard && guard->isVisible() && !endRequested_ && !pendingFailure_)
            loop.exec();
    }
    loops_.removeOne(&loop);
    if (guard)
        guard->removeEventFilter(&watch);
    CheckEnd();
}

} // namespace forms
