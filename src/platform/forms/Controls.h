// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Controls of the forms runtime over Qt widgets. Places and sizes are in twips;
// a form's controls are children of the form. Event callbacks run inside a
// Runtime::HandlerScope.
#include "platform/forms/Runtime.h"
#include <QColor>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QMetaObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>

class QWidget;
class QLabel;
class QPushButton;
class QListWidget;
class QComboBox;
class QFrame;

namespace dos {
class Dos;
}

namespace forms {

class Form;

enum class Alignment { Left, Right, Center };
enum class BorderStyle { None, FixedSingle, Sizable, FixedDialog };
enum class WindowState { Normal, Minimized, Maximized };

struct Font {
    QString name = "MS Sans Serif";
    double size = 8.25;
    bool bold = true;
};

// The system colours of a standard Windows scheme: window and window text.
inline const QColor SystemWindow{0xFF, 0xFF, 0xFF};
inline const QColor SystemWindowText{0, 0, 0};

// The family a font name stands for on this machine: the name itself where
// fontconfig has it, else a close substitute ("MS Sans Serif" -> Liberation Sans
// or DejaVu Sans, "Courier New" -> Liberation Mono or DejaVu Sans Mono).
QString ResolveFontFamily(const QString& name);

// Makes the forms' font (MS Sans Serif, 8.25 points, bold) the toolkit's
// default, before the first control: an edit field lays out its text as it is
// made, before the control's own font reaches it, and with another default
// that loads a face that nothing shows.
void UseFormsFontByDefault();

// What every control has: place, visibility, colours, font, Tag.
class Control {
  public:
    virtual ~Control();
    virtual QWidget* widget() const = 0;
    void Move(double left, double top, double width, double height); // twips
    double Left() const;
    double Top() const;
    double Width() const;
    double Height() const;
    void SetWidth(double twips);
    void SetVisible(bool visible);
    bool Visible() const; // the control's own setting
    void SetEnabled(bool enabled);
    bool Enabled() const;
    void SetBackColor(QColor c);
    void SetForeColor(QColor c);
    void SetFont(const Font& f);
    void SetFocus();
    bool HasFocus() const;
    void Refresh();      // shows its changes now, at the display's pace
    void BringToFront(); // ZOrder 0: above the controls it overlaps
    QString Tag;

  protected:
    // Every control calls this once its widget exists: the default font, and
    // the runtime its event callbacks run in (inside Runtime::RunHandler).
    void Attach(Runtime& runtime);
    // A window's smallest inside (pixels) for what it shows; none by default.
    virtual QSize ClientNeed() const;
    // The height a control takes for the height it is given (pixels).
    virtual int FittedHeight(int pixels) const { return pixels; }
    // Places the window again if its inside has become smaller than it needs.
    void KeepClientWhole();
    void RunCallback(const std::function<void()>& callback) const;
    void Keep(QMetaObject::Connection c) { connections_.append(c); }
    Runtime* callbackRuntime_ = nullptr;

  private:
    void ApplyGeometry();
    QSize OuterPixels() const; // a hidden window's outer size as it will show
    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    QMargins frame_; // a window's frame as last placed
    bool enabled_ = true;
    QList<QMetaObject::Connection> connections_;
};

// Labels wrap their text at their width and stand at the top, as the runtime's
// labels do.
class Label : public Control {
  public:
    explicit Label(Form& parent, QWidget* container = nullptr);
    QWidget* widget() const override;
    void SetCaption(const QString& text);
    QString Caption() const;
    void SetAlignment(Alignment a);
    void SetBorder(bool singleBorder);
    void SetWordWrap(bool on);
    void SetTransparent(bool on);
    void SetPicture(const QImage& picture); // an image control's picture
    QLabel* qt() const { return label_; }

  private:
    QLabel* label_;
};

class CommandButton : public Control {
  public:
    CommandButton(Form& parent, const QString& caption, QWidget* container = nullptr);
    QWidget* widget() const override;
    void SetCaption(const QString& text);
    QString Caption() const;
    std::function<void()> OnClick;
    void Click(); // presses it as a user would (runs OnClick)
    QPushButton* qt() const { return button_; }

  private:
    QPushButton* button_;
};

// What a list box and a file list box share: lines, one selected at the most.
class ListControl : public Control {
  public:
    QWidget* widget() const override;
    int ListCount() const;
    QString List(int index) const;
    int ListIndex() const; // -1 when none
    // The selection shows at the next painting (the last of those made before
    // it); ListIndex answers it at once.
    void SetListIndex(int index);
    QListWidget* qt() const { return list_; }

  protected:
    ListControl(Form& parent, QWidget* container);
    // Whole lines only, as the system's list boxes show them: the height
    // drops to the last line that fits.
    int FittedHeight(int pixels) const override;
    QListWidget* list_;
};

class ListBox : public ListControl {
  public:
    explicit ListBox(Form& parent, QWidget* container = nullptr);
    void AddItem(const QString& text);
    void Clear();
    void SetList(int index, const QString& text);
    // A mouse click on a line (after the selection moved), each click once,
    // and Space on the line that has the focus (it is selected first); the
    // arrow keys move the focus and the selection without it, and
    // SetListIndex does not raise it.
    std::function<void()> OnClick;
};

class ComboBox : public Control {
  public:
    explicit ComboBox(Form& parent, QWidget* container = nullptr);
    QWidget* widget() const override;
    void AddItem(const QString& text);
    void Clear();
    int ListCount() const;
    QString List(int index) const;
    int ListIndex() const;
    void SetListIndex(int index);
    QString Text() const;
    void SetText(const QString& text);
    std::function<void()> OnChange;      // every change of the text, SetText included
    std::function<void(int)> OnKeyPress; // the character code of a key press
    QComboBox* qt() const { return combo_; }

  private:
    QComboBox* combo_;
};

// A file list box over the DOS layer: the files of Path (pattern "*.*") in the
// layer's order, hidden and system files left out, no subdirectories.
class FileListBox : public ListControl {
  public:
    FileListBox(Form& parent, dos::Dos& dos, QWidget* container = nullptr);
    void SetPath(const QString& dosPath); // re-reads the listing
    QString Path() const;                 // full DOS path, no trailing "\" below a root
    void Refresh();                       // re-reads the listing of Path

  private:
    dos::Dos& dos_;
    QString path_;
};

// A picture box whose drawing persists (AutoRedraw): lines drawn on it survive
// covering and resizing. Pixel scale.
class PictureBox : public Control {
  public:
    explicit PictureBox(Form& parent, QWidget* container = nullptr);
    QWidget* widget() const override;
    void SetDrawColor(QColor c); // ForeColor for Line
    QColor DrawColor() const;
    void Line(int x1, int y1, int x2, int y2); // pixels, both ends included
    void Cls();
    QColor Pixel(int x, int y) const; // of the persistent surface
    const QImage& Surface() const;
    // Shows what was drawn since the last refresh, at the display's pace:
    // only that rectangle is repainted.
    void Refresh();

  private:
    class PictureSurface* box_;
};

// A line drawn on its form (Line control); coordinates in twips.
class LineControl {
  public:
    LineControl(Form& parent, double x1, double y1, double x2, double y2, QColor color, int width);
    ~LineControl();
    LineControl(const LineControl&) = delete;
    LineControl& operator=(const LineControl&) = delete;
    void SetVisible(bool v);
    bool Visible() const;
    void SetX2(double twips);
    double X1, Y1, X2, Y2;
    QColor Color;
    int BorderWidth;

  private:
    Form& form_;
    bool visible_ = true;
};

// An outline shape (rounded rectangle) drawn on its form; twips.
class ShapeControl {
  public:
    ShapeControl(Form& parent, double left, double top, double width, double height, QColor border,
                 int borderWidth);
    ~ShapeControl();
    ShapeControl(const ShapeControl&) = delete;
    ShapeControl& operator=(const ShapeControl&) = delete;
    void SetVisible(bool v);
    bool Visible() const;
    double Left, Top, Width, Height;
    QColor BorderColor;
    int BorderWidth;

  private:
    Form& form_;
    bool visible_ = true;
};

// A group box: an etched frame line whose top runs through the middle of its
// caption line (the caption, where it has one, breaks the line at the left).
class Frame : public Control {
  public:
    explicit Frame(Form& parent);
    QWidget* widget() const override;
    QWidget* container() const;
    void SetCaption(const QString& text);
    QString Caption() const;

  private:
    class GroupFrame* box_;
};

// A top-level form. Its own surface persists (AutoRedraw) and takes Print.
class Form : public Control {
  public:
    explicit Form(Runtime& runtime);
    ~Form() override;
    QWidget* widget() const override;
    Runtime& runtime() const { return runtime_; }
    void SetCaption(const QString& text);
    QString Caption() const;
    void SetBorderStyle(BorderStyle s, bool controlBox);
    // Makes the form a dialog of owner, which must outlive it: transient for
    // it, so that a window manager keeps it above the owner, and without a
    // minimise button of its own.
    void SetOwner(const Form& owner);
    void SetWindowState(WindowState s);
    WindowState GetWindowState() const;
    // The keyboard's tab order (TabIndex 0, 1, ...): the first control that
    // can take the focus has it when the form opens.
    void SetTabOrder(std::initializer_list<Control*> controls);
    // Modeless. The window is on the screen and painted when it returns.
    void Show();
    void Hide();
    bool IsShown() const;
    void Unload(); // closes the window
    void SetIcon(const QImage& icon);
    // Printing on the persistent surface at CurrentX/CurrentY (pixels).
    void Print(const QString& text);
    void SetFontSize(double points);
    void SetFontBold(bool bold);
    double FontSize() const;
    double CurrentX = 0, CurrentY = 0;
    QImage Grab() const; // what the user sees
    std::function<void()> OnActivate;
    std::function<void()> OnResize;
    std::function<void()> OnCancelKey; // Esc
    std::function<bool()> OnCloseBox;  // true: let the window close
    // Lines and shapes drawn over the surface.
    void AddLine(LineControl* l);
    void AddShape(ShapeControl* s);
    void RemoveLine(LineControl* l);
    void RemoveShape(ShapeControl* s);
    // Clears the persistent surface to the back colour; the print position
    // goes back to the upper left.
    void Cls();
    const QImage& Surface() const;

  protected:
    // A dialog's inside is never smaller than its visible controls need: they
    // stand whole in it, with the margin its top edge has below the lowest of
    // them. The main window's bar and rules reach past its edge by design.
    QSize ClientNeed() const override;

  private:
    Runtime& runtime_;
    class FormWidget* w_;
    friend class FormWidget;
};

} // namespace forms
