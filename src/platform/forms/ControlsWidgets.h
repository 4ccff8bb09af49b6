// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Qt widgets behind the forms and picture boxes: each keeps a persistent
// surface (an image that grows to take in what is drawn) that drawing and
// printing go into and that painting copies, so what was drawn survives
// covering. Where the surface does not reach, the widget shows its back colour.
#include "platform/forms/Controls.h"
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

namespace forms {

// A widget whose look is its own surface: back colour, drawing colour.
class SurfaceWidget : public QWidget {
  public:
    explicit SurfaceWidget(QWidget* parent) : QWidget(parent) {}
    void SetBack(QColor c); // clears the surface, as a new back colour does
    void SetFore(QColor c) { fore_ = c; }
    QColor Back() const { return back_; }
    QColor Fore() const { return fore_; }
    const QImage& Surface() const { return surface_; }
    QImage& Surface() { return surface_; }
    void ClearSurface();
    // Grows the surface to at least size, keeping what is drawn.
    void EnsureSurface(QSize size);
    // What was drawn on the surface since it was cleared, where it is noted;
    // the rest of the surface is the back colour.
    void NoteDrawn(const QRect& area) { drawnOn_ |= area; }
    const QRect& DrawnOn() const { return drawnOn_; }

  protected:
    // Copies area from the surface where it lies within drawn, and fills the
    // rest of it with the back colour.
    void PaintSurface(QPainter& p, const QRect& area, const QRect& drawn) const;

  private:
    QImage surface_;
    QRect drawnOn_;
    QColor back_ = Qt::white;
    QColor fore_ = Qt::black;
};

class PictureSurface : public SurfaceWidget, public ChangeBeforePaint {
  public:
    explicit PictureSurface(QWidget* parent);
    // A line of one-pixel dots, both ends included, clipped to the largest
    // size the box has had; the surface grows to take it in.
    void DrawLine(int x1, int y1, int x2, int y2);
    void Clear();
    void ShowDrawn(); // asks to repaint what was drawn since the last call
    // What the box holds at a point: its back colour where nothing was drawn;
    // invalid outside the largest size it has had.
    QColor Pixel(int x, int y) const;
    // Asks to repaint what was drawn, and what is drawn until the next
    // painting, at that painting: the repaint is asked for once a frame.
    void ShowDrawnAtNextPaint(Runtime& runtime);
    void ApplyBeforePaint() override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    QRect Reach() const { return QRect(QPoint(0, 0), reach_.expandedTo(size())); }
    QRect drawn_;
    QSize reach_;                // the largest size the box has had
    bool awaitingPaint_ = false; // drawn_ is shown by the next painting
};

class FormWidget : public SurfaceWidget {
  public:
    explicit FormWidget(Form& form);
    ~FormWidget() override;
    void Print(const QString& text);
    QImage& DrawingSurface(const QRect& area); // grown to take in area
    QFont printFont;
    std::vector<LineControl*> lines;
    std::vector<ShapeControl*> shapes;
    bool unloading = false;
    bool fixedBorder = false;
    BorderStyle border = BorderStyle::Sizable;
    bool controlBox = true;
    const QWidget* owner = nullptr;
    // The form is the application's active form: it stays so while a message
    // box or another program has the focus, and only then is an activation
    // of its window its Activate event.
    bool activeForm = false;
    QPointer<QWidget> firstFocus; // the first of the tab order

    // Waits (briefly) until the window shows on the screen, then paints it.
    void PaintOnScreen();
    void setVisible(bool visible) override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void RunFormCallback(const std::function<void()>& callback);
    void TrackActivation(QEvent* e);
    void ComeBackFromMinimised();
    Form& form_;
};

} // namespace forms
