// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/forms/MessageBox.h"
#include "platform/forms/Controls.h"
#include "platform/forms/WindowActivation.h"
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace forms {

namespace {

constexpr int IconSize = 32;
constexpr int TitleBarButtons = 4;

// The box's look: the face of the standard scheme, black text.
const QColor Face(192, 192, 192);
const QColor FaceText(0, 0, 0);

// Dialog units, as the system lays its boxes out: a quarter of the font's
// average character width across, an eighth of its height down.
struct DialogUnits {
    double x, y;
    explicit DialogUnits(const QFontMetrics& m)
        : x(m.horizontalAdvance(
                QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
            52.0 / 4.0),
          y(m.height() / 8.0) {}
    int X(double units) const { return qRound(units * x); }
    int Y(double units) const { return qRound(units * y); }
};

constexpr double ButtonWidth = 50, ButtonHeight = 14, ButtonGap = 4;
constexpr double Margin = 7, IconTextGap = 10, TextButtonsGap = 10;

QFont BoxFont() {
    const Font f; // the forms' font: MS Sans Serif, 8.25 points, bold
    QFont font(ResolveFontFamily(f.name));
    font.setPointSizeF(f.size);
    font.setBold(f.bold);
    return font;
}

// The system's line break inside a text is LF CR; a label shows one break for it.
QString DisplayText(QString text) {
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    return text;
}

constexpr QChar WordJoiner(0x2060); // no line break on either side
constexpr QChar BreakHere(0x200B);  // a line may break here

// A path (a word with a backslash) stands whole on one line where it can;
// longer than a line, it breaks after a backslash only, never between its
// drive and the first backslash.
QString PathUnbroken(const QString& word, const QFontMetrics& metrics, int lineWidth) {
    if (!word.contains(QChar('\\')))
        return word;
    const bool whole = metrics.horizontalAdvance(word) <= lineWidth;
    QString joined;
    for (qsizetype i = 0; i < word.size(); ++i) {
        joined += word[i];
        if (i + 1 < word.size())
            joined += !whole && word[i] == QChar('\\') ? BreakHere : WordJoiner;
    }
    return joined;
}

QString WithPathsUnbroken(const QString& text, const QFontMetrics& metrics, int lineWidth) {
    QString plain = text;
    plain.remove(WordJoiner).remove(BreakHere);
    QStringList lines = plain.split(QChar('\n'));
    for (QString& line : lines) {
        QStringList words = line.split(QChar(' '));
        for (QString& word : words)
            word = PathUnbroken(word, metrics, lineWidth);
        line = words.join(QChar(' '));
    }
    return lines.join(QChar('\n'));
}

void DrawCritical(QPainter& p) {
    p.setPen(QPen(QColor(128, 0, 0), 1));
    p.setBrush(QColor(255, 0, 0));
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
    p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
}

// A white speech balloon with its tail at the lower left.
void DrawBalloon(QPainter& p) {
    QPainterPath balloon;
    balloon.addEllipse(QRectF(1.5, 1.5, 29, 24));
    QPainterPath tail;
    tail.moveTo(7, 20);
    tail.lineTo(5, 30.5);
    tail.lineTo(15, 24);
    tail.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(balloon.united(tail));
}

void DrawLetter(QPainter& p, QChar letter, QColor colour, const QRectF& area) {
    QFont font(ResolveFontFamily(QStringLiteral("Times New Roman")));
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(colour);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.drawText(area, Qt::AlignCenter, QString(letter));
}

void DrawQuestion(QPainter& p) {
    DrawBalloon(p);
    DrawLetter(p, '?', QColor(0, 0, 255), QRectF(1.5, 1.5, 29, 24));
}

void DrawInformation(QPainter& p) {
    DrawBalloon(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 255));
    p.drawEllipse(QRectF(14, 4.5, 4, 4));
    p.drawRect(QRectF(14, 10, 4, 12));
    p.drawRect(QRectF(12, 10, 2, 2));
    p.drawRect(QRectF(12, 20, 8, 2));
}

void DrawExclamation(QPainter& p) {
    QPolygonF triangle({QPointF(16, 1.5), QPointF(30.5, 29.5), QPointF(1.5, 29.5)});
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(QColor(255, 255, 0));
    p.drawPolygon(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(14.5, 9, 3, 12));
    p.drawRect(QRectF(14.5, 23, 3, 3));
}

} // namespace

QImage MessageIconPicture(Icon icon) {
    if (icon == Icon::None)
        return QImage();
    QImage picture(IconSize, IconSize, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    switch (icon) {
    case Icon::Critical:
        DrawCritical(p);
        break;
    case Icon::Question:
        DrawQuestion(p);
        break;
    case Icon::Exclamation:
        DrawExclamation(p);
        break;
    case Icon::Information:
        DrawInformation(p);
        break;
    case Icon::None:
        break;
    }
    return picture;
}

QString ButtonCaption(Answer a) {
    switch (a) {
    case Answer::OK:
        return QStringLiteral("OK");
    case Answer::Cancel:
        return QStringLiteral("Cancel");
    case Answer::Abort:
        return QStringLiteral("&Abort");
    case Answer::Retry:
        return QStringLiteral("&Retry");
    case Answer::Ignore:
        return QStringLiteral("&Ignore");
    case Answer::Yes:
        return QStringLiteral("&Yes");
    case Answer::No:
        return QStringLiteral("&No");
    }
    return QString();
}

MessageBoxWindow::MessageBoxWindow(const QString& text, Buttons buttons, Icon icon,
                                   const QString& title, QWidget* owner)
    : QDialog(owner), answers_(AnswersOf(buttons)) {
    setObjectName(QStringLiteral("MessageBox"));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::MSWindowsFixedSizeDialogHint;
    if (EscapeAnswer())
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setWindowTitle(title.isEmpty() ? QString(ApplicationTitle) : title);
    setWindowModality(Qt::ApplicationModal);
    setSizeGripEnabled(false);
    setFont(BoxFont());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Face);
    palette.setColor(QPalette::Button, Face);
    palette.setColor(QPalette::WindowText, FaceText);
    palette.setColor(QPalette::ButtonText, FaceText);
    setPalette(palette);
    setAutoFillBackground(true);

    if (icon != Icon::None) {
        icon_ = new QLabel(this);
        icon_->setPixmap(QPixmap::fromImage(MessageIconPicture(icon)));
    }
    text_ = new QLabel(DisplayText(text), this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (Answer a : answers_) {
        auto* button = new QPushButton(ButtonCaption(a), this);
        button->setAutoDefault(true); // the focused button shows that Enter presses it
        connect(button, &QPushButton::clicked, this, [this, a] { Press(a); });
        buttons_.append(button);
    }
    LayOut(text_->text(), icon_ != nullptr);
    buttons_.first()->setFocus(Qt::OtherFocusReason);
}

QString MessageBoxWindow::Text() const {
    QString text = text_->text();
    return text.remove(WordJoiner).remove(BreakHere);
}

// Text beside the icon (centred on it when shorter), the buttons' row centred
// below both; the text wraps at five eighths of the screen's width.
void MessageBoxWindow::LayOut(const QString& text, bool withIcon) {
    const QFontMetrics metrics(font());
    const DialogUnits du(metrics);
    const QScreen* screen =
        parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 800;
    const int textLeft = du.X(Margin) + (withIcon ? IconSize + du.X(IconTextGap) : 0);
    const int wrapWidth = std::max(100, screenWidth * 5 / 8 - textLeft - du.X(Margin));
    const QString shown = WithPathsUnbroken(text, metrics, wrapWidth);
    text_->setText(shown);
    const QRect textBox = metrics.boundingRect(QRect(0, 0, wrapWidth, 100000),
                                               Qt::TextWordWrap | Qt::TextExpandTabs, shown);
    const int contentHeight = std::max(withIcon ? IconSize : 0, textBox.height());
    const int top = du.Y(Margin);
    if (icon_)
        icon_->setGeometry(du.X(Margin), top, IconSize, IconSize);
    const int textTop = top + (contentHeight - textBox.height()) / 2;
    text_->setGeometry(textLeft, textTop, textBox.width() + 1, textBox.height());

    const int buttonWidth = du.X(ButtonWidth), buttonHeight = du.Y(ButtonHeight);
    const int gap = du.X(ButtonGap);
    const int row = int(buttons_.size()) * buttonWidth + (int(buttons_.size()) - 1) * gap;
    // Wide enough for its title too, in a window manager's larger title font,
    // beside the title bar's buttons.
    const int titleWidth =
        metrics.horizontalAdvance(windowTitle()) * 5 / 4 + TitleBarButtons * IconSize;
    const int width = std::max(
        {textLeft + textBox.width() + 1 + du.X(Margin), row + 2 * du.X(Margin), titleWidth});
    const int buttonsTop = top + contentHeight + du.Y(TextButtonsGap);
    int x = (width - row) / 2;
    for (QPushButton* button : buttons_) {
        button->setGeometry(x, buttonsTop, buttonWidth, buttonHeight);
        x += buttonWidth + gap;
    }
    setFixedSize(width, buttonsTop + buttonHeight + du.Y(Margin));
    CentreOnScreen();
}

// The outer frame centred on the screen. Until the frame is known (before the
// box is first shown) the frame of the owner stands in for it, and as it is
// shown the window manager's estimate for the box itself.
void MessageBoxWindow::CentreOnScreen(bool estimateFrame) {
    const QScreen* screen =
        parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QWidget* framed = isVisible() ? this : parentWidget();
    QMargins frame;
    if (framed && framed->isVisible()) {
        const QRect outer = framed->frameGeometry(), inner = framed->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    if (estimateFrame)
        if (const QMargins estimate = FrameExtents(this); !estimate.isNull())
            frame = estimate;
    const QSize outer = size().grownBy(frame);
    const QRect area = screen->geometry();
    const QPoint frameAt(area.left() + (area.width() - outer.width()) / 2,
                         area.top() + (area.height() - outer.height()) / 2);
    move(frameAt);
}

// The box shows the arrow over itself; the windows below keep the pointer the
// program set (the window gets the application's pointer once it is shown).
void MessageBoxWindow::showEvent(QShowEvent* e) {
    if (!e->spontaneous() && !centredWithFrame_)
        CentreOnScreen(true);
    QDialog::showEvent(e);
    buttons_.first()->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, this, [this] { ShowArrowOver(this); });
}

// A box is modal: a window manager that minimises it anyway (openbox draws
// the button) sees it come back at once.
void MessageBoxWindow::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() || !(windowState() & Qt::WindowMinimized))
            return;
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    });
}

// A window manager adds its frame once the box is mapped: the frame is then
// centred once more.
void MessageBoxWindow::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    if (centredWithFrame_ || !isVisible() || frameGeometry().size() == size())
        return;
    centredWithFrame_ = true;
    CentreOnScreen();
}

void MessageBoxWindow::Press(Answer a) {
    answered_ = a;
    accept();
}

std::optional<Answer> MessageBoxWindow::EscapeAnswer() const {
    if (answers_.contains(Answer::Cancel))
        return Answer::Cancel;
    if (answers_ == QList<Answer>{Answer::OK})
        return Answer::OK;
    return std::nullopt;
}

void MessageBoxWindow::MoveFocus(int by) {
    const qsizetype count = buttons_.size();
    qsizetype at = 0;
    while (at < count && !buttons_[at]->hasFocus())
        ++at;
    at = at == count ? 0 : (at + by + count) % count;
    buttons_[at]->setFocus(Qt::TabFocusReason);
}

void MessageBoxWindow::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        for (qsizetype i = 0; i < buttons_.size(); ++i) {
            if (buttons_[i]->hasFocus()) {
                buttons_[i]->click();
                return;
            }
        }
        buttons_.first()->click();
        return;
    case Qt::Key_Escape:
        if (const std::optional<Answer> a = EscapeAnswer())
            Press(*a);
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        MoveFocus(-1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        MoveFocus(1);
        return;
    default:
        break;
    }
    // A button's underlined letter presses it, with or without Alt.
    const QString typed = e->text().toUpper();
    if (typed.size() == 1 && !(e->modifiers() & Qt::ControlModifier)) {
        for (qsizetype i = 0; i < buttons_.size(); ++i) {
            const QString caption = buttons_[i]->text();
            const qsizetype amp = caption.indexOf('&');
            if (amp >= 0 && amp + 1 < caption.size() &&
                caption.at(amp + 1).toUpper() == typed.at(0)) {
                buttons_[i]->click();
                return;
            }
        }
    }
    e->ignore();
}

// The close box answers as Esc does; a box without such an answer stays.
void MessageBoxWindow::closeEvent(QCloseEvent* e) {
    if (answered_) {
        e->accept();
        return;
    }
    e->ignore();
    if (const std::optional<Answer> a = EscapeAnswer())
        Press(*a);
}

OwnerActivation::OwnerActivation(QWidget* owner, QWidget* box) : owner_(owner), box_(box) {
    if (owner && qApp) {
        qApp->installEventFilter(this);
        watching_ = true;
    }
}

OwnerActivation::~OwnerActivation() {
    Stop();
}

void OwnerActivation::Stop() {
    if (watching_ && qApp)
        qApp->removeEventFilter(this);
    watching_ = false;
}

// The box is a local of the caller: the watch goes on with a copy of its own
// until the owner has its activation back.
void OwnerActivation::BoxClosed() {
    boxOpen_ = false;
    box_ = nullptr;
    if (!watching_ || !owner_ || !owner_->isVisible() || QApplication::activeWindow() == owner_) {
        Stop();
        return;
    }
    Stop();
    auto* later = new OwnerActivation(owner_, nullptr);
    later->boxOpen_ = false;
    later->setParent(qApp);
}

bool OwnerActivation::eventFilter(QObject* watched, QEvent* e) {
    if (!watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    if (e->type() == QEvent::Hide && w == owner_) {
        Stop();
        if (!boxOpen_)
            deleteLater();
        return false;
    }
    if (e->type() != QEvent::WindowActivate || !w->isWindow())
        return false;
    if (w == owner_) {
        if (!boxOpen_) {
            Stop();
            deleteLater();
        }
        return true;
    }
    // Another window was activated in between: the owner's next activation is
    // a change of the active form.
    if (w != box_ && !boxOpen_) {
        Stop();
        deleteLater();
    }
    return false;
}

} // namespace forms
