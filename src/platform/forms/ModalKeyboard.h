// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// On Wayland the compositor, not the application, gives the keyboard to a
// window: to whatever window is clicked, also to one a modal window blocks
// (where the toolkit drops every key, so Esc and the access keys go nowhere),
// and to another program's window that opens over a box nobody has answered
// yet (VokProgMan's window during an uninstall). The toolkit on Wayland has
// no way to ask for the keyboard back that compositors honour (sway marks the
// window urgent, at most), but every compositor gives the keyboard to a
// window that opens: the modal window is handed to the compositor afresh.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;
class QWindow;

namespace forms {

class ModalKeepsKeyboard : public QObject {
  public:
    // Installed on a Wayland session only (natively or through Xwayland);
    // elsewhere the window manager and the toolkit keep the keyboard on the
    // modal window already.
    static bool Wanted();
    ModalKeepsKeyboard();
    ~ModalKeepsKeyboard() override;

    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void FocusChanged(QWindow* focused);
    void Watch(QWidget* modal);
    void Look();
    void Reopen(QWidget* modal);

    // The modal window a person has typed in or clicked: after that, its
    // keyboard going to another program is the person's doing.
    QPointer<QWidget> answeredModal_;
    // The modal window taken back once from another program's window.
    QPointer<QWidget> reclaimedModal_;
    bool reopening_ = false;
    // The modal window shown last, watched for a while: another program's
    // window that opens at the same moment may take the keyboard before this
    // program hears it had it.
    QPointer<QWidget> watched_;
    bool watchedHadKeys_ = false;
    QTimer watch_;
    QElapsedTimer shown_;
};

} // namespace forms
