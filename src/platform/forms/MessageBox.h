// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The runtime's message box as the system draws it: the icon left of the text,
// the text in the forms' font, plain buttons in the system's order centred
// below it, the box sized to its text and centred on the screen.
#include "platform/forms/Runtime.h"
#include <QDialog>
#include <QImage>
#include <QList>
#include <QPointer>
#include <optional>

class QLabel;
class QPushButton;

namespace forms {

// The system's 32 x 32 picture of an icon; a null image for Icon::None.
QImage MessageIconPicture(Icon icon);
// The caption of a button as it stands on a box ("OK", "Cancel", "&Yes", ...).
QString ButtonCaption(Answer a);

class MessageBoxWindow : public QDialog {
    Q_OBJECT

  public:
    // owner: the window the box belongs to (it stays above it), or none.
    MessageBoxWindow(const QString& text, Buttons buttons, Icon icon, const QString& title,
                     QWidget* owner);
    // The button pressed; none while the box is open or when it was closed
    // because the program ends.
    std::optional<Answer> Answered() const { return answered_; }
    // In the order they stand, left to right.
    const QList<QPushButton*>& ButtonWidgets() const { return buttons_; }
    QLabel* TextLabel() const { return text_; }
    // The text as the box shows it, without the marks that keep its paths
    // together on a line.
    QString Text() const;
    QLabel* IconLabel() const { return icon_; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    void Press(Answer a);
    // Esc and the close box: Cancel where the box has it, OK on a box of OK alone.
    std::optional<Answer> EscapeAnswer() const;
    void MoveFocus(int by);
    void LayOut(const QString& text, bool withIcon);
    void CentreOnScreen(bool estimateFrame = false);

    QList<Answer> answers_;
    QList<QPushButton*> buttons_;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    std::optional<Answer> answered_;
    bool centredWithFrame_ = false;
};

// Closing a box gives the activation back to its owner; that is no change of
// the active form, so the owner's activate event is not raised for it: the
// owner's activations are held back while the box is open and the first one
// after it closed.
class OwnerActivation : public QObject {
  public:
    OwnerActivation(QWidget* owner, QWidget* box);
    ~OwnerActivation() override;
    void BoxClosed();
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void Stop();
    QPointer<QWidget> owner_;
    QWidget* box_;
    bool boxOpen_ = true;
    bool watching_ = false;
};

} // namespace forms
