// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/forms/Controls.h"
#include "platform/dos/Dos.h"
#include "platform/forms/ControlsWidgets.h"
#include "platform/forms/WindowActivation.h"
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <optional>
#include <utility>

namespace forms {

namespace {

const QHash<QString, QStringList>& Substitutes() {
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("ms sans serif"),
         {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
          QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")}},
        {QStringLiteral("courier new"),
         {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")}},
        {QStringLiteral("arial"),
         {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}},
    };
    return table;
}

bool HasFamily(const QString& name) {
    return QFontDatabase::families().contains(name, Qt::CaseInsensitive);
}

Qt::Alignment QtAlignment(Alignment a) {
    switch (a) {
    case Alignment::Right:
        return Qt::AlignRight | Qt::AlignTop;
    case Alignment::Center:
        return Qt::AlignHCenter | Qt::AlignTop;
    case Alignment::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

// Raises a control's key-press callback with the character code of each key
// that types one (Enter gives 13); the key still reaches the control. Typed
// keys arrive at the focus widget (an editable combo box itself), which hands
// them to its edit field directly; events sent to the edit field arrive there
// and, when it leaves them (Enter), at the combo box once more: the hook
// watches both and takes each key once.
class KeyPressHook : public QObject {
  public:
    KeyPressHook(QObject* parent, QObject* inner, std::function<void(int)> onKey)
        : QObject(parent), inner_(inner), onKey_(std::move(onKey)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        const Seen seen{key, key->key(), key->timestamp()};
        const bool passedOn = watched != inner_ && seen == seenInside_;
        seenInside_ = watched == inner_ ? seen : Seen{};
        if (!passedOn && !key->text().isEmpty())
            onKey_(key->text().at(0).unicode());
        return false;
    }

  private:
    struct Seen {
        const QKeyEvent* event = nullptr;
        int key = 0;
        quint64 time = 0;
        bool operator==(const Seen&) const = default;
    };
    QObject* inner_;
    Seen seenInside_;
    std::function<void(int)> onKey_;
};

// Enter on a focused button presses it, as Space does; no button becomes the
// form's default by it.
class EnterPresses : public QObject {
  public:
    explicit EnterPresses(QPushButton* button) : QObject(button), button_(button) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        button_->click();
        return true;
    }

  private:
    QPushButton* button_;
};

// A combo box that takes the focus by the keyboard or by the program selects
// its text, so that typing replaces it; a click places the caret instead.
class SelectOnFocus : public QObject {
  public:
    explicit SelectOnFocus(QComboBox* combo) : QObject(combo), combo_(combo) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::FocusIn || !combo_->lineEdit())
            return false;
        switch (static_cast<QFocusEvent*>(e)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason:
            break;
        default:
            combo_->lineEdit()->selectAll();
            break;
        }
        return false;
    }

  private:
    QComboBox* combo_;
};

QWidget* ContainerOf(Form& parent, QWidget* container) {
    return container ? container : parent.widget();
}

// A list whose scrolling marks its lines for the next painting instead of
// moving the drawn pixels at once: the copy pass scrolls the file list by one
// line per file, far more often than a frame is painted, and each move shifted
// the whole list's image. The lines are drawn from the scroll bars' values.
// The scroll bars move silently: on each move the view would ask the display
// where the mouse pointer is (a round trip to the X server per file of the copy
// pass) to track the line under it. The lines are drawn anew at the next
// painting all the same.
void SelectRow(QListWidget* list, int index) {
    if (index < 0 || index >= list->count()) {
        list->setCurrentRow(-1);
        list->clearSelection();
        return;
    }
    const QSignalBlocker vertical(list->verticalScrollBar());
    const QSignalBlocker horizontal(list->horizontalScrollBar());
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    list->scrollToItem(list->item(index));
    list->viewport()->update();
}

// A list whose selection by the installer may wait for the next painting: the
// last of the selections made between two frames is the one applied.
class PacedListWidget : public QListWidget, public ChangeBeforePaint {
  public:
    using QListWidget::QListWidget;
    std::optional<int> pendingRow;
    // Space on the line that has the focus: the line is selected, then this.
    std::function<void()> spaceClick;

    void ApplyBeforePaint() override {
        if (const std::optional<int> row = std::exchange(pendingRow, std::nullopt))
            SelectRow(this, *row);
    }

  protected:
    void scrollContentsBy(int, int) override { viewport()->update(); }
    // What a person does with the list applies to the selection as it stands.
    void mousePressEvent(QMouseEvent* e) override {
        ApplyBeforePaint();
        QListWidget::mousePressEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        ApplyBeforePaint();
        if (spaceClick && e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier) {
            const int row = std::max(currentRow(), 0);
            if (row < count() && !e->isAutoRepeat()) {
                SelectRow(this, row);
                spaceClick();
            }
            return;
        }
        QListWidget::keyPressEvent(e);
    }
};

} // namespace

QString ResolveFontFamily(const QString& name) {
    static QHash<QString, QString> resolved;
    const auto known = resolved.constFind(name);
    if (known != resolved.constEnd())
        return *known;
    QString family = name;
    if (!HasFamily(name)) {
        for (const QString& candidate : Substitutes().value(name.toLower())) {
            if (HasFamily(candidate)) {
                family = candidate;
                break;
            }
        }
    }
    resolved.insert(name, family);
    return family;
}

void UseFormsFontByDefault() {
    const Font f;
    QFont font(ResolveFontFamily(f.name));
    font.setPointSizeF(f.size);
    font.setBold(f.bold);
    QApplication::setFont(font);
}

// ---- Control -----------------------------------------------------------------

Control::~Control() {
    for (const QMetaObject::Connection& c : connections_)
        QObject::disconnect(c);
}

void Control::Attach(Runtime& runtime) {
    callbackRuntime_ = &runtime;
    SetFont(Font{});
}

void Control::RunCallback(const std::function<void()>& callback) const {
    if (!callback)
        return;
    const std::function<void()> keep = callback; // the callback may replace itself
    if (callbackRuntime_)
        callbackRuntime_->RunHandler(keep);
    else
        keep();
}

void Control::ApplyGeometry() {
    QWidget* w = widget();
    const int x = TwipsToPixelsX(left_), y = TwipsToPixelsY(top_);
    const int width = std::max(0, TwipsToPixelsX(width_));
    const int height = std::max(0, TwipsToPixelsY(height_));
    if (!w->isWindow()) {
        w->setGeometry(x, y, width, FittedHeight(height));
        return;
    }
    // A window's place and size are its outer ones, frame included; a maximized
    // window takes them as the bounds it is restored to. The frame is the
    // window manager's, known (or estimated by it) once the window exists.
    if (!w->testAttribute(Qt::WA_WState_Created))
        w->winId();
    const Qt::WindowStates states = w->windowState();
    if (states & Qt::WindowMaximized)
        w->setWindowState(states & ~Qt::WindowMaximized);
    const QSize need = ClientNeed();
    auto place = [&](const QMargins& frame) {
        frame_ = frame;
        const QSize inner(std::max({0, width - frame.left() - frame.right(), need.width()}),
                          std::max({0, height - frame.top() - frame.bottom(), need.height()}));
        if (auto* form = dynamic_cast<FormWidget*>(w); form && form->fixedBorder)
            w->setFixedSize(inner);
        w->setGeometry(QRect(QPoint(x + frame.left(), y + frame.top()), inner));
    };
    // The window manager is asked for the frame once the window has the outer
    // size: it may answer with the window's geometry as it stands.
    place(QMargins());
    if (const QMargins frame = FrameExtents(w); !frame.isNull())
        place(frame);
    if (states & Qt::WindowMaximized)
        w->setWindowState(states);
}

QSize Control::ClientNeed() const {
    return QSize();
}

void Control::KeepClientWhole() {
    const QWidget* w = widget();
    const QSize need = ClientNeed();
    if (w->isWindow() && (w->width() < need.width() || w->height() < need.height()))
        ApplyGeometry();
}

QSize Control::OuterPixels() const {
    const QSize given(TwipsToPixelsX(width_), TwipsToPixelsY(height_));
    const QSize need = ClientNeed();
    if (need.isEmpty())
        return given;
    return given.expandedTo(need.grownBy(frame_));
}

// A shown window reports where it stands now (the user may have moved it); a
// hidden one the place it was given and the outer size it will show with (its
// given size, or more where its inside needs more).
void Control::Move(double left, double top, double width, double height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    ApplyGeometry();
}

double Control::Left() const {
    const QWidget* w = widget();
    return w->isWindow() && w->isVisible() ? w->frameGeometry().x() * TwipsPerPixelX() : left_;
}

double Control::Top() const {
    const QWidget* w = widget();
    return w->isWindow() && w->isVisible() ? w->frameGeometry().y() * TwipsPerPixelY() : top_;
}

double Control::Width() const {
    const QWidget* w = widget();
    if (!w->isWindow())
        return width_;
    if (w->isVisible())
        return w->frameGeometry().width() * TwipsPerPixelX();
    const int outer = OuterPixels().width();
    return outer > TwipsToPixelsX(width_) ? outer * TwipsPerPixelX() : width_;
}

double Control::Height() const {
    const QWidget* w = widget();
    if (!w->isWindow())
        return height_;
    if (w->isVisible())
        return w->frameGeometry().height() * TwipsPerPixelY();
    const int outer = OuterPixels().height();
    return outer > TwipsToPixelsY(height_) ? outer * TwipsPerPixelY() : height_;
}

void Control::SetWidth(double twips) {
    if (widget()->isWindow()) {
        left_ = Left();
        top_ = Top();
        height_ = Height();
    }
    width_ = twips;
    ApplyGeometry();
}

void Control::SetVisible(bool visible) {
    widget()->setVisible(visible);
}

bool Control::Visible() const {
    return !widget()->isHidden();
}

void Control::SetEnabled(bool enabled) {
    enabled_ = enabled;
    widget()->setEnabled(enabled);
}

bool Control::Enabled() const {
    return enabled_;
}

void Control::SetBackColor(QColor c) {
    if (auto* surfaced = dynamic_cast<SurfaceWidget*>(widget())) {
        surfaced->SetBack(c);
        return;
    }
    QWidget* w = widget();
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Button, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void Control::SetForeColor(QColor c) {
    // A surface's fore colour is what it draws and prints in; its controls
    // keep their own colours.
    if (auto* surfaced = dynamic_cast<SurfaceWidget*>(widget())) {
        surfaced->SetFore(c);
        return;
    }
    QWidget* w = widget();
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

void Control::SetFont(const Font& f) {
    QFont font(ResolveFontFamily(f.name));
    font.setPointSizeF(f.size);
    font.setBold(f.bold);
    if (auto* form = dynamic_cast<FormWidget*>(widget())) {
        // A form's own font is the one it prints in; its controls keep theirs.
        form->printFont = font;
        return;
    }
    widget()->setFont(font);
    if (width_ > 0 || height_ > 0)
        ApplyGeometry(); // a list's lines take another height
}

void Control::SetFocus() {
    QWidget* w = widget();
    if (w->isWindow())
        w->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
}

bool Control::HasFocus() const {
    const QWidget* w = widget();
    const QWidget* focus = w->window()->focusWidget();
    return w->hasFocus() || (focus && (focus == w || w->isAncestorOf(focus)));
}

// Painted at the display's pace: at once when a frame has passed since the
// last painting (a form at once always), else with the next frame.
void Control::Refresh() {
    widget()->update();
    if (callbackRuntime_)
        callbackRuntime_->RefreshSoon(widget());
    else
        widget()->repaint();
}

void Control::BringToFront() {
    widget()->raise();
}

// ---- Label ---------------------------------------------------------------------

Label::Label(Form& parent, QWidget* container)
    : label_(new QLabel(ContainerOf(parent, container))) {
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(QtAlignment(Alignment::Left));
    label_->setAutoFillBackground(false);
    Attach(parent.runtime());
    label_->show();
}

QWidget* Label::widget() const {
    return label_;
}

void Label::SetCaption(const QString& text) {
    label_->setText(text);
}

QString Label::Caption() const {
    return label_->text();
}

void Label::SetAlignment(Alignment a) {
    label_->setAlignment(QtAlignment(a));
}

void Label::SetBorder(bool singleBorder) {
    label_->setFrameStyle(singleBorder ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
    label_->setLineWidth(1);
}

void Label::SetWordWrap(bool on) {
    label_->setWordWrap(on);
}

void Label::SetTransparent(bool on) {
    label_->setAutoFillBackground(!on);
}

void Label::SetPicture(const QImage& picture) {
    label_->setPixmap(QPixmap::fromImage(picture));
}

// ---- CommandButton ------------------------------------------------------------------

CommandButton::CommandButton(Form& parent, const QString& caption, QWidget* container)
    : button_(new QPushButton(caption, ContainerOf(parent, container))) {
    button_->setAutoDefault(false);
    button_->installEventFilter(new EnterPresses(button_));
    Attach(parent.runtime());
    Keep(QObject::connect(button_, &QPushButton::clicked, button_,
                          [this] { RunCallback(OnClick); }));
    button_->show();
}

QWidget* CommandButton::widget() const {
    return button_;
}

void CommandButton::SetCaption(const QString& text) {
    button_->setText(text);
}

QString CommandButton::Caption() const {
    return button_->text();
}

void CommandButton::Click() {
    button_->click();
}

// ---- ListControl, ListBox ---------------------------------------------------------------

ListControl::ListControl(Form& parent, QWidget* container)
    : list_(new PacedListWidget(ContainerOf(parent, container))) {
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSortingEnabled(false);
    list_->setUniformItemSizes(true);
    Attach(parent.runtime());
    list_->show();
}

QWidget* ListControl::widget() const {
    return list_;
}

int ListControl::FittedHeight(int pixels) const {
    int row = list_->count() > 0 ? list_->sizeHintForRow(0) : -1;
    if (row <= 0) {
        // An empty list measures a line of its font as its lines will stand.
        const QSignalBlocker quiet(list_);
        list_->addItem(QStringLiteral("Xg"));
        row = list_->sizeHintForRow(0);
        delete list_->takeItem(0);
    }
    const int frame = 2 * list_->frameWidth();
    if (row <= 0 || pixels <= frame + row)
        return pixels;
    return frame + (pixels - frame) / row * row;
}

int ListControl::ListCount() const {
    return list_->count();
}

QString ListControl::List(int index) const {
    const QListWidgetItem* item = list_->item(index);
    return item ? item->text() : QString();
}

// The copy pass selects every folder and file it takes; the list shows the
// last of them at each painting, and ListIndex answers the last one at once.
// What a person does with the list first applies the selection as it stands.
int ListControl::ListIndex() const {
    if (const std::optional<int> pending = static_cast<PacedListWidget*>(list_)->pendingRow)
        return *pending >= 0 && *pending < list_->count() ? *pending : -1;
    const int row = list_->currentRow();
    return row >= 0 && list_->item(row)->isSelected() ? row : -1;
}

void ListControl::SetListIndex(int index) {
    auto* list = static_cast<PacedListWidget*>(list_);
    list->pendingRow = index;
    if (!callbackRuntime_ || !callbackRuntime_->ApplyBeforeNextPaint(list, list)) {
        list->ApplyBeforePaint();
        return;
    }
    list->viewport()->update(); // a painting to come
}

ListBox::ListBox(Form& parent, QWidget* container) : ListControl(parent, container) {
    Keep(QObject::connect(list_, &QListWidget::itemClicked, list_,
                          [this](QListWidgetItem*) { RunCallback(OnClick); }));
    static_cast<PacedListWidget*>(list_)->spaceClick = [this] { RunCallback(OnClick); };
}

void ListBox::AddItem(const QString& text) {
    list_->addItem(text);
}

void ListBox::Clear() {
    static_cast<PacedListWidget*>(list_)->pendingRow.reset();
    list_->clear();
}

void ListBox::SetList(int index, const QString& text) {
    if (QListWidgetItem* item = list_->item(index))
        item->setText(text);
}

// ---- ComboBox -------------------------------------------------------------------------------

ComboBox::ComboBox(Form& parent, QWidget* container)
    : combo_(new QComboBox(ContainerOf(parent, container))) {
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    combo_->setDuplicatesEnabled(true);
    Attach(parent.runtime());
    Keep(QObject::connect(combo_, &QComboBox::editTextChanged, combo_,
                          [this](const QString&) { RunCallback(OnChange); }));
    auto* hook = new KeyPressHook(combo_, combo_->lineEdit(), [this](int code) {
        if (OnKeyPress)
            RunCallback([this, code] { OnKeyPress(code); });
    });
    combo_->installEventFilter(hook);
    combo_->lineEdit()->installEventFilter(hook);
    combo_->installEventFilter(new SelectOnFocus(combo_));
    combo_->show();
}

QWidget* ComboBox::widget() const {
    return combo_;
}

void ComboBox::AddItem(const QString& text) {
    // Adding the first line must not put it into the empty edit field.
    const QString current = combo_->currentText();
    const QSignalBlocker block(combo_);
    combo_->addItem(text);
    if (combo_->count() == 1) {
        combo_->setCurrentIndex(-1);
        combo_->setEditText(current);
    }
}

void ComboBox::Clear() {
    combo_->clear(); // the lines and the edit field
}

int ComboBox::ListCount() const {
    return combo_->count();
}

QString ComboBox::List(int index) const {
    return index >= 0 && index < combo_->count() ? combo_->itemText(index) : QString();
}

int ComboBox::ListIndex() const {
    const int index = combo_->currentIndex();
    return index >= 0 && combo_->itemText(index) == combo_->currentText() ? index : -1;
}

void ComboBox::SetListIndex(int index) {
    if (index < 0 || index >= combo_->count())
        return;
    combo_->setCurrentIndex(index);
    combo_->setEditText(combo_->itemText(index));
}

QString ComboBox::Text() const {
    return combo_->currentText();
}

void ComboBox::SetText(const QString& text) {
    combo_->setEditText(text);
}

// ---- FileListBox -------------------------------------------------------------------------

FileListBox::FileListBox(Form& parent, dos::Dos& dos, QWidget* container)
    : ListControl(parent, container), dos_(dos) {}

void FileListBox::SetPath(const QString& dosPath) {
    QString full = dos_.FullPath(dosPath);
    if (full.size() > 3 && full.endsWith('\\'))
        full.chop(1);
    // The folder must be there, as the runtime's file list insists (76 otherwise).
    const bool folder = dos_.IsImageDrive(full.at(0)) ? dos_.FolderExists(full)
                                                      : QFileInfo(dos_.HostPath(full)).isDir();
    if (!folder)
        throw dos::DosError(dos::PathNotFound, full);
    path_ = full;
    Refresh();
}

QString FileListBox::Path() const {
    return path_;
}

void FileListBox::Refresh() {
    static_cast<PacedListWidget*>(list_)->pendingRow.reset();
    list_->clear();
    if (path_.isEmpty())
        return;
    const QString pattern = path_ + (path_.endsWith('\\') ? "*.*" : "\\*.*");
    list_->addItems(dos_.List(pattern));
}

// ---- Frame ------------------------------------------------------------------------

// The etched line: dark grey, with white one pixel to the lower right.
class GroupFrame : public QFrame {
  public:
    explicit GroupFrame(QWidget* parent) : QFrame(parent) {}
    QString caption;

  protected:
    void paintEvent(QPaintEvent* e) override {
        QFrame::paintEvent(e);
        QPainter p(this);
        const QFontMetrics metrics(font());
        const int top = metrics.height() / 2;
        const QRect line(0, top, width() - 2, height() - top - 2);
        for (const auto& [colour, offset] :
             {std::pair{QColor(128, 128, 128), 0}, std::pair{QColor(255, 255, 255), 1}}) {
            p.setPen(colour);
            p.drawRect(line.translated(offset, offset));
        }
        if (caption.isEmpty())
            return;
        const int textLeft = 8;
        const QRect text(textLeft, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
        p.fillRect(text, palette().color(QPalette::Window));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(text.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, caption);
    }
};

Frame::Frame(Form& parent) : box_(new GroupFrame(parent.widget())) {
    box_->setFrameStyle(QFrame::NoFrame);
    box_->setAutoFillBackground(true);
    Attach(parent.runtime());
    box_->show();
}

void Frame::SetCaption(const QString& text) {
    box_->caption = text;
    box_->update();
}

QString Frame::Caption() const {
    return box_->caption;
}

QWidget* Frame::widget() const {
    return box_;
}

QWidget* Frame::container() const {
    return box_;
}

} // namespace forms
