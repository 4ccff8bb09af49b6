// SPDX-License-Identifier: GPL-3.0-or-later
// Forms, picture boxes, lines and shapes: the controls that draw on a
// persistent surface.
#include "platform/forms/Controls.h"
#include "platform/forms/ControlsWidgets.h"
#include "platform/forms/WindowActivation.h"
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <optional>

namespace forms {

namespace {

// Draws forms and picture boxes from off-screen images that keep what was drawn, so a repaint
// copies pixels back and no drawing has to be repeated. A drawing call changes the image and marks
// an area; painting follows later, at once for a shown form, or when a picture box is refreshed.
// Lines and shapes stay out of the image and are painted over it from the form's lists, which they
// join in their constructor and leave in their destructor, so they must be destroyed before the
// form. Window events reach FormWidget, which passes them on as Form callbacks through
// Runtime::RunHandler, so that no exception crosses Qt's frames.
QColor DefaultFormBack() {
    return QApplication::palette().color(QPalette::Window);
}

} // namespace

// ---- SurfaceWidget -------------------------------------------------------------------

void SurfaceWidget::SetBack(QColor c) {
    // The colour is stored first because ClearSurface fills with back_. Changing the background
    // therefore also wipes everything drawn so far.
    back_ = c;
    ClearSurface();
}

void SurfaceWidget::ClearSurface() {
    surface_.fill(back_);
    drawnOn_ = QRect();
    update();
}

void SurfaceWidget::EnsureSurface(QSize size) {
    // The surface grows but never shrinks, so a drawing survives when its window is made smaller
    // and then larger again.
    if (size.width() <= surface_.width() && size.height() <= surface_.height())
        return;
    // Each side takes the larger of old and new: an 800x600 surface asked for 640x700 becomes
    // 800x700.
    QImage grown(std::max(size.width(), surface_.width()),
                 std::max(size.height(), surface_.height()), QImage::Format_RGB32);
    grown.fill(back_);
    // The old drawing keeps its place at the top left, so earlier coordinates stay valid. The
    // painter's block ends before the image is moved, because a painter must not outlive its
    // device.
    if (!surface_.isNull()) {
        QPainter p(&grown);
        p.drawImage(0, 0, surface_);
    }
    surface_ = std::move(grown);
}

void SurfaceWidget::PaintSurface(QPainter& p, const QRect& area, const QRect& drawn) const {
    const QRect onSurface = area & surface_.rect() & drawn;
    if (!onSurface.isEmpty())
        p.drawImage(onSurface.topLeft(), surface_, onSurface);
    const QRegion rest = QRegion(area).subtracted(QRegion(onSurface));
    for (const QRect& r : rest)
        p.fillRect(r, back_);
}

// ---- PictureSurface ----------------------------------------------------------------

PictureSurface::PictureSurface(QWidget* parent) : SurfaceWidget(parent) {
    // Qt no longer erases the background before a paint event, which avoids flicker; PaintSurface
    // must then cover the whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureSurface::DrawLine(int x1, int y1, int x2, int y2) {
    // The surface grows in columns of 256 pixels, as far as the line reaches:
    // a box far wider than its window (the main window's bar) keeps only what
    // is drawn on it.
    constexpr int Columns = 256;
    const QRect reach = Reach();
    const QRect line(QPoint(std::min(x1, x2), std::min(y1, y2)),
                     QPoint(std::max(x1, x2), std::max(y1, y2)));
    const QRect shown = line & reach;
    if (!shown.isEmpty())
        EnsureSurface(QSize(std::min(reach.width(), (shown.right() / Columns + 1) * Columns),
                            reach.height()));
    const QRgb rgb = Fore().rgb();
    QImage& s = Surface();
    if (s.isNull())
        return;
    // One detach for the whole line, then the pixels are written in place.
    uchar* const bits = s.bits();
    const qsizetype stride = s.bytesPerLine();
    const int width = s.width(), height = s.height();
    auto plot = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            reinterpret_cast<QRgb*>(bits + y * stride)[x] = rgb;
    };
    if (x1 == x2) { // a column, as the progress bar draws them
        if (x1 >= 0 && x1 < width)
            for (int y = std::max(line.top(), 0); y <= std::min(line.bottom(), height - 1); ++y)
                reinterpret_cast<QRgb*>(bits + y * stride)[x1] = rgb;
        drawn_ |= line;
        return;
    }
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1, y = y1;
    for (;;) {
        plot(x, y);
        if (x == x2 && y == y2)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    drawn_ |= line;
}

// ClearSurface already asks for the whole widget to be painted, so the collected area can be
// forgotten.
void PictureSurface::Clear() {
    ClearSurface();
    drawn_ = QRect();
}

// Many lines drawn between two refreshes become one update of their common rectangle, cut to the
// widget. Nothing drawn means no update.
void PictureSurface::ShowDrawn() {
    const QRect area = drawn_ & rect();
    drawn_ = QRect();
    if (!area.isEmpty())
        update(area);
}

void PictureSurface::ShowDrawnAtNextPaint(Runtime& runtime) {
    if (awaitingPaint_)
        return;
    ShowDrawn(); // a painting to come
    awaitingPaint_ = runtime.ApplyBeforeNextPaint(this, this);
}

void PictureSurface::ApplyBeforePaint() {
    awaitingPaint_ = false;
    ShowDrawn();
}

void PictureSurface::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    PaintSurface(p, e->rect(), Surface().rect());
}

QColor PictureSurface::Pixel(int x, int y) const {
    if (!Reach().contains(x, y))
        return QColor();
    const QImage& s = Surface();
    if (x >= s.width() || y >= s.height())
        return Back();
    return QColor(s.pixel(x, y));
}

void PictureSurface::resizeEvent(QResizeEvent*) {
    reach_ = reach_.expandedTo(size());
}

// ---- FormWidget ------------------------------------------------------------------------

FormWidget::FormWidget(Form& form) : SurfaceWidget(nullptr), form_(form) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetBack(DefaultFormBack());
    if (qApp)
        qApp->installEventFilter(this);
}

FormWidget::~FormWidget() {
    if (qApp)
        qApp->removeEventFilter(this);
}

// A form that is never printed on keeps no surface: it shows its back colour.
// A print grows the surface, in bands of rows as wide as the screen, to take
// in where it prints, within the screen (or the window, where larger): what
// is printed past the window's edge shows when the window grows.
QImage& FormWidget::DrawingSurface(const QRect& area) {
    constexpr int BandRows = 64;
    QSize most = size();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        most = most.expandedTo(screen->size());
    const QRect within = area & QRect(QPoint(0, 0), most);
    const int bottom = within.isEmpty() ? 0 : within.bottom() + 1;
    EnsureSurface(QSize(most.width(), std::min(most.height(), (bottom / BandRows + 1) * BandRows)));
    return Surface();
}

void FormWidget::Print(const QString& text) {
    const int x = qRound(form_.CurrentX), y = qRound(form_.CurrentY);
    // Measured on the surface, whose resolution the text is drawn in.
    const QFontMetrics metrics(printFont, &DrawingSurface(QRect(x, y, 1, 1)));
    const int advance = metrics.horizontalAdvance(text);
    // The text's box, with room for what a glyph draws past its advance and
    // its line.
    const int room = metrics.height();
    const QRect printed =
        QRect(x, y, advance + 1, metrics.height()).adjusted(-room, -room / 2, room, room / 2);
    QPainter p(&DrawingSurface(printed));
    p.setFont(printFont);
    p.setPen(Fore());
    p.drawText(QPoint(x, y + metrics.ascent()), text);
    NoteDrawn(printed);
    update(printed);
    form_.CurrentX += advance;
}

void FormWidget::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // Only what was printed is copied from the surface; the rest of it is the
    // back colour, which is filled.
    PaintSurface(p, e->rect(), DrawnOn());
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const ShapeControl* s : shapes) {
        if (!s->Visible())
            continue;
        QPen pen(s->BorderColor, s->BorderWidth);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF box(TwipsToPixelsX(s->Left), TwipsToPixelsY(s->Top), TwipsToPixelsX(s->Width),
                         TwipsToPixelsY(s->Height));
        const double inset = s->BorderWidth / 2.0;
        const QRectF inner = box.adjusted(inset, inset, -inset, -inset);
        const double radius = std::min(inner.width(), inner.height()) / 6.0;
        p.drawRoundedRect(inner, radius, radius);
    }
    for (const LineControl* l : lines) {
        if (!l->Visible())
            continue;
        QPen pen(l->Color, l->BorderWidth);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPoint(TwipsToPixelsX(l->X1), TwipsToPixelsY(l->Y1)),
                   QPoint(TwipsToPixelsX(l->X2), TwipsToPixelsY(l->Y2)));
    }
}

void FormWidget::RunFormCallback(const std::function<void()>& callback) {
    if (!callback)
        return;
    // A copy runs, because the handler may replace or clear the form's own callback while it is
    // still executing.
    const std::function<void()> keep = callback;
    form_.runtime().RunHandler(keep);
}

void FormWidget::resizeEvent(QResizeEvent*) {
    RunFormCallback(form_.OnResize);
}

void FormWidget::closeEvent(QCloseEvent* e) {
    // Unload and a form without a handler close unasked; otherwise OnCloseBox decides.
    if (unloading || !form_.OnCloseBox) {
        e->accept();
        return;
    }
    // Stays false when the handler throws: RunHandler keeps the exception, and the window remains
    // open.
    bool letClose = false;
    const std::function<bool()> ask = form_.OnCloseBox;
    form_.runtime().RunHandler([&] { letClose = ask(); });
    if (letClose)
        e->accept();
    else
        e->ignore();
}

// However the form is shown (Show, or modally by the runtime), its inside
// holds what it shows.
void FormWidget::setVisible(bool visible) {
    // Only on the change from hidden to visible, and before the base class shows the window, so
    // that it first appears at its final size.
    if (visible && !isVisible())
        form_.KeepClientWhole();
    SurfaceWidget::setVisible(visible);
}

bool FormWidget::event(QEvent* e) {
    // The native window exists by the time of the Show event. The transient parent tells the
    // window manager to keep this form above its owner.
    if (e->type() == QEvent::Show && owner && windowHandle())
        windowHandle()->setTransientParent(owner->windowHandle());
    TrackActivation(e);
    return SurfaceWidget::event(e);
}

// Activate is raised when the form becomes the active form: shown, or taking
// over from another form. A message box or another program that had the
// focus in between leaves it the active form.
void FormWidget::TrackActivation(QEvent* e) {
    switch (e->type()) {
    case QEvent::WindowActivate:
        // The form's first focus, before the toolkit would give it to the first
        // of its children.
        if (firstFocus && !focusWidget() && firstFocus->isVisible() && firstFocus->isEnabled())
            firstFocus->setFocus(Qt::TabFocusReason);
        if (!activeForm) {
            // Set before the callback runs, so an activation nested inside OnActivate does not
            // raise it again.
            activeForm = true;
            RunFormCallback(form_.OnActivate);
        }
        break;
    case QEvent::WindowDeactivate: {
        // Only a form that can take input takes over: while a box or another
        // modal window is open, a form below it that a window manager
        // activates (a box minimised) is no change of the active form.
        QWidget* now = QApplication::activeWindow();
        // When another program takes the focus there is no active window here, and a message box
        // is not a FormWidget: in both cases the flag stays set, and coming back raises no second
        // Activate.
        QWidget* modal = QApplication::activeModalWidget();
        if (dynamic_cast<FormWidget*>(now) && (!modal || modal == now))
            activeForm = false;
        break;
    }
    case QEvent::Hide:
        // Hidden by the program; a window manager's minimise hides the window
        // as well, and it stays the active form.
        if (!e->spontaneous())
            activeForm = false;
        break;
    default:
        break;
    }
}

// A window manager may minimise a form that offers no minimise button (a
// dialog, a modal form): the form comes back at once.
void FormWidget::changeEvent(QEvent* e) {
    SurfaceWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    // Put off until the state change has been handled. With this as its context, the timer's call
    // is dropped if the widget is deleted first.
    if (!(windowFlags() & Qt::WindowMinimizeButtonHint) || isModal())
        QTimer::singleShot(0, this, [this] { ComeBackFromMinimised(); });
}

void FormWidget::ComeBackFromMinimised() {
    // Checked again, since the form may have been hidden, unloaded or restored before the timer
    // fired.
    if (unloading || isHidden() || !(windowState() & Qt::WindowMinimized))
        return;
    // Clears just the minimised bit, so a maximised form comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void FormWidget::PaintOnScreen() {
    QWindow* window = windowHandle();
    if (!window)
        return;
    // The wait is bounded at about two seconds, so a window that is never exposed cannot block
    // Show for good.
    QElapsedTimer clock;
    clock.start();
    // Only the window system's own events: no handler of the installer runs.
    while (!window->isExposed() && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    repaint();
    SyncWithDisplay();
}

// Esc anywhere in the form is its cancel key, unless a popup (an open
// drop-down list) takes it first.
bool FormWidget::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress || !form_.OnCancelKey)
        return false;
    if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape)
        return false;
    // The same key press also passes through the native window object, which is no widget;
    // skipping that one keeps the callback to one run per press.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != this || QApplication::activePopupWidget())
        return false;
    RunFormCallback(form_.OnCancelKey);
    return true;
}

// ---- PictureBox -----------------------------------------------------------------------

PictureBox::PictureBox(Form& parent, QWidget* container)
    : box_(new PictureSurface(container ? container : parent.widget())) {
    Attach(parent.runtime());
    box_->SetBack(DefaultFormBack());
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    box_->show();
}

QWidget* PictureBox::widget() const {
    return box_;
}

void PictureBox::SetDrawColor(QColor c) {
    box_->SetFore(c);
}

QColor PictureBox::DrawColor() const {
    return box_->Fore();
}

void PictureBox::Line(int x1, int y1, int x2, int y2) {
    box_->DrawLine(x1, y1, x2, y2);
}

void PictureBox::Cls() {
    box_->Clear();
}

QColor PictureBox::Pixel(int x, int y) const {
    return box_->Pixel(x, y);
}

const QImage& PictureBox::Surface() const {
    return box_->Surface();
}

void PictureBox::Refresh() {
    if (!callbackRuntime_) {
        box_->ShowDrawn();
        return;
    }
    box_->ShowDrawnAtNextPaint(*callbackRuntime_);
    callbackRuntime_->RefreshSoon(box_);
}

// ---- LineControl and ShapeControl --------------------------------------------------------

LineControl::LineControl(Form& parent, double x1, double y1, double x2, double y2, QColor color,
                         int width)
    : X1(x1), Y1(y1), X2(x2), Y2(y2), Color(color), BorderWidth(width), form_(parent) {
    // The form keeps the bare pointer, so this object must not change its address while
    // registered.
    form_.AddLine(this);
}

LineControl::~LineControl() {
    form_.RemoveLine(this);
}

void LineControl::SetVisible(bool v) {
    visible_ = v;
    form_.widget()->update();
}

bool LineControl::Visible() const {
    return visible_;
}

// Assigning X2 alone would not show until something else repainted the form. The conversion to
// pixels happens at painting.
void LineControl::SetX2(double twips) {
    X2 = twips;
    form_.widget()->update();
}

ShapeControl::ShapeControl(Form& parent, double left, double top, double width, double height,
                           QColor border, int borderWidth)
    : Left(left), Top(top), Width(width), Height(height), BorderColor(border),
      BorderWidth(borderWidth), form_(parent) {
    form_.AddShape(this);
}

ShapeControl::~ShapeControl() {
    form_.RemoveShape(this);
}

void ShapeControl::SetVisible(bool v) {
    visible_ = v;
    form_.widget()->update();
}

bool ShapeControl::Visible() const {
    return visible_;
}

// ---- Form --------------------------------------------------------------------------------

namespace {

// The margin below the lowest control of a sizable dialog (pixels), as its
// design size leaves it under openbox's slim title bar (Choose Files' OK).
constexpr int SizableBottomMargin = 11;

// What a control covers of its form: a label its text (or picture), as it is
// aligned and wrapped; anything else its whole box.
QRect NeededArea(const QWidget* child) {
    const QRect box = child->geometry();
    const auto* label = qobject_cast<const QLabel*>(child);
    if (!label)
        return box;
    if (!label->pixmap().isNull())
        return QRect(box.topLeft(), label->pixmap().deviceIndependentSize().toSize()) & box;
    // An empty label needs no room, though ClientNeed still counts its box for the top margin.
    if (label->text().isEmpty())
        return QRect();
    const int frame = label->frameWidth();
    const QRect inside = QRect(QPoint(0, 0), box.size()).adjusted(frame, frame, -frame, -frame);
    int flags = int(label->alignment());
    if (label->wordWrap())
        flags |= Qt::TextWordWrap;
    // Measured inside the frame from the label's own origin, then moved to form coordinates with
    // the frame added back. The result is not cut to the box, so text that outgrows its label is
    // counted in full.
    const QRect text = label->fontMetrics().boundingRect(inside, flags, label->text());
    return text.translated(box.topLeft()).adjusted(-frame, -frame, frame, frame);
}

} // namespace

QSize Form::ClientNeed() const {
    if (!w_->owner)
        return QSize();
    // The top edge's margin: above the highest control, by its box (an empty
    // label included); what they need: labels by their text.
    std::optional<QRect> needed;
    std::optional<int> top;
    const auto take = [&](const QRect& box, const QRect& area) {
        top = std::min(top.value_or(box.top()), box.top());
        if (!area.isEmpty())
            needed = needed ? *needed | area : area;
    };
    for (const QWidget* child : w_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && !child->isHidden())
            take(child->geometry(), NeededArea(child));
    for (const ShapeControl* shape : w_->shapes)
        if (shape->Visible()) {
            const QRect box(TwipsToPixelsX(shape->Left), TwipsToPixelsY(shape->Top),
                            TwipsToPixelsX(shape->Width), TwipsToPixelsY(shape->Height));
            take(box, box);
        }
    if (!needed)
        return QSize();
    // A sizable dialog keeps below its lowest control the margin its design
    // size leaves there under a slim title bar, whatever frame the window
    // manager draws.
    const int bottomMargin = std::max(
        0, w_->border == BorderStyle::Sizable ? std::max(*top, SizableBottomMargin) : *top);
    return QSize(needed->right() + 1, needed->bottom() + 1 + bottomMargin);
}

Form::Form(Runtime& runtime) : runtime_(runtime), w_(new FormWidget(*this)) {
    Attach(runtime);
}

Form::~Form() {
    w_->unloading = true;
    // The widget has no Qt parent, so the form deletes it; its child widgets go with it.
    delete w_;
}

QWidget* Form::widget() const {
    return w_;
}

void Form::SetCaption(const QString& text) {
    w_->setWindowTitle(text);
}

QString Form::Caption() const {
    return w_->windowTitle();
}

void Form::SetBorderStyle(BorderStyle s, bool controlBox) {
    // Remembered so that SetOwner can apply the same style again.
    w_->border = s;
    w_->controlBox = controlBox;
    Qt::WindowFlags flags = w_->owner ? Qt::Dialog : Qt::Window;
    // CustomizeWindowHint switches off the default title-bar buttons, so only those named below
    // appear.
    const Qt::WindowFlags titleOnly = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    switch (s) {
    case BorderStyle::None:
        flags |= Qt::FramelessWindowHint;
        break;
    case BorderStyle::FixedSingle:
        flags |= titleOnly;
        if (controlBox)
            flags |=
                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
        break;
    case BorderStyle::FixedDialog:
        flags |= titleOnly;
        if (controlBox)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        break;
    case BorderStyle::Sizable:
        if (controlBox)
            flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                     Qt::WindowCloseButtonHint;
        else
            flags |= titleOnly;
        break;
    }
    // An owned form has no minimise button whatever its style; changeEvent reads the same flag to
    // bring such a form back.
    if (w_->owner)
        flags &= ~Qt::WindowMinimizeButtonHint;
    // setWindowFlags hides a visible window, so its state is read first and the form shown again
    // at the end.
    const bool shown = w_->isVisible();
    w_->setWindowFlags(flags);
    w_->fixedBorder = s == BorderStyle::FixedSingle || s == BorderStyle::FixedDialog;
    // Minimum and maximum both become the current size. The other branch must lift these limits,
    // or a form once fixed could never be resized.
    if (w_->fixedBorder)
        w_->setFixedSize(w_->size());
    else {
        w_->setMinimumSize(0, 0);
        w_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (shown)
        w_->show();
}

void Form::SetOwner(const Form& owner) {
    owner.widget()->winId(); // the owner's window exists from now on
    w_->owner = owner.widget();
    // The flags depend on whether there is an owner, so they are built anew once it is set.
    SetBorderStyle(w_->border, w_->controlBox);
}

void Form::SetWindowState(WindowState s) {
    // Both bits are cleared first, so Normal needs no branch, and unrelated state bits are kept.
    Qt::WindowStates states = w_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (s == WindowState::Maximized)
        states |= Qt::WindowMaximized;
    else if (s == WindowState::Minimized)
        states |= Qt::WindowMinimized;
    w_->setWindowState(states);
}

WindowState Form::GetWindowState() const {
    const Qt::WindowStates states = w_->windowState();
    // Tested first, because a minimised window can carry the maximised bit as well.
    if (states & Qt::WindowMinimized)
        return WindowState::Minimized;
    if (states & Qt::WindowMaximized)
        return WindowState::Maximized;
    return WindowState::Normal;
}

// Links neighbours in pairs: A, B, C gives A to B, then B to C. The first control also takes the
// form's first focus on activation; an empty list clears that.
void Form::SetTabOrder(std::initializer_list<Control*> controls) {
    QWidget* before = nullptr;
    for (Control* c : controls) {
        if (before)
            QWidget::setTabOrder(before, c->widget());
        before = c->widget();
    }
    w_->firstFocus = controls.size() > 0 ? (*controls.begin())->widget() : nullptr;
}

void Form::Show() {
    w_->show();
    w_->PaintOnScreen();
}

void Form::Hide() {
    w_->hide();
}

bool Form::IsShown() const {
    return w_->isVisible();
}

void Form::Unload() {
    // Lets closeEvent accept without asking OnCloseBox. The flag is reset afterwards so that the
    // form can be shown again and its close box asks as before.
    w_->unloading = true;
    w_->close();
    w_->hide();
    w_->unloading = false;
}

// The first icon a form is given is the program's: the title-bar icon of the
// windows and boxes that have none of their own.
void Form::SetIcon(const QImage& icon) {
    const QPixmap picture = QPixmap::fromImage(icon);
    w_->setWindowIcon(picture);
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(picture);
}

void Form::Print(const QString& text) {
    w_->Print(text);
}

void Form::SetFontSize(double points) {
    w_->printFont.setPointSizeF(points);
}

void Form::SetFontBold(bool bold) {
    w_->printFont.setBold(bold);
}

double Form::FontSize() const {
    return w_->printFont.pointSizeF();
}

// Renders the widget with its lines, shapes and child controls, whereas Surface holds only what
// was printed.
QImage Form::Grab() const {
    return w_->grab().toImage();
}

void Form::AddLine(LineControl* l) {
    w_->lines.push_back(l);
    w_->update();
}

void Form::AddShape(ShapeControl* s) {
    w_->shapes.push_back(s);
    w_->update();
}

void Form::RemoveLine(LineControl* l) {
    std::erase(w_->lines, l);
}

void Form::RemoveShape(ShapeControl* s) {
    std::erase(w_->shapes, s);
}

// Also returns the print position to the top left. Lines and shapes remain, since they are not
// part of the surface.
void Form::Cls() {
    w_->ClearSurface();
    CurrentX = 0;
    CurrentY = 0;
}

const QImage& Form::Surface() const {
    return w_->Surface();
}

} // namespace forms
