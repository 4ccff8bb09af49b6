// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who answers modal interactions: a person, a response file, or the unattended
// defaults. Every message box and dialog of the system goes through here.
#include "log/InstallLog.h"
#include "platform/forms/Runtime.h"
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

class QWidget;

namespace dos {
class Dos;
}

namespace answers {

// One step of a response file.
struct Step {
    enum class Kind { Box, Path, Choose, Insert, CancelAt, CancelAfter };
    Kind kind;
    int line = 0;                         // line number in the file, from 1
    QString button;                       // OK, Cancel, Yes, No, Continue, Exit
    std::optional<QString> title, text;   // box checks (text is a glob)
    std::optional<QString> first, second; // path texts
    std::vector<int> lines;               // choose: 0-based lines to click
    QChar drive;                          // insert
    QString folder;                       // insert: host folder (made absolute)
    QString name;                         // cancel at
    int count = 0;                        // cancel after
    QString source;                       // the line as written, comment left out
};

// A malformed response file. message reads "FILE:LINE: reason" ("line N: reason"
// without a file name; line 0: the file as a whole, e.g. unreadable).
struct ResponseFileError : std::runtime_error {
    ResponseFileError(int line, const QString& reason, const QString& file = QString());
    int line;
    QString message;
    QString reason;
    QString file;
};

// Parses a response file; paths in insert are taken relative to its folder.
std::vector<Step> ParseResponseFile(const QString& hostFile);
std::vector<Step> ParseResponses(const QString& content, const QString& baseFolder);

// A dialog the answers layer can operate: it applies one step as a user would
// (types texts, clicks lines and buttons) and tells whether it is still shown.
class OperableDialog {
  public:
    virtual ~OperableDialog() = default;
    // The kind of step that answers it (Path or Choose), and how messages name
    // it ("the path dialog \"VokandConsultation  Setup\"").
    virtual Step::Kind StepKind() const = 0;
    virtual QString Description() const = 0;
    virtual QWidget* Window() const = 0;
    virtual bool StillShown() const = 0;
    virtual void Operate(const Step& step) = 0; // Path or Choose step
    virtual void OperateDefault() = 0;          // the unattended answer
};

// The id of the question the main window's Cancel button asks: a person's
// answer to it is recorded as a cancel step.
inline constexpr const char* CancelQuestionId = "CancelSetup";

// A failure that no part of the installer handles ends the run as the runtime
// ended it: its message in a box (where a person is there to see it, that is
// where runtime is given), logged as that box.
void ShowAndLogFailure(forms::Runtime* runtime, installlog::InstallLog& log, const QString& text);

// Thrown when the responses do not answer an interaction (exit code 4).
struct Unanswered {
    QString message;
};

class Answers {
  public:
    enum class Mode { Person, Responses, Unattended };
    // Registers itself as the runtime's pump hook.
    Answers(forms::Runtime& runtime, installlog::InstallLog& log, dos::Dos& dos);
    ~Answers();
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;
    void UsePerson();
    void UseUnattended();
    // responseFile names the file in the messages of Unanswered.
    void UseResponses(std::vector<Step> steps, const QString& responseFile = QString());
    Mode GetMode() const { return mode_; }
    // Steps not yet taken (a run that ends early leaves some).
    int StepsLeft() const { return static_cast<int>(steps_.size() - next_); }

    // MsgBox. id names the box for its unattended answer. The box is logged with
    // its answer.
    // unattended is the answer of an unattended run where it is not the first
    // button (the box raising it knows).
    forms::Answer MessageBox(const QString& text, forms::Buttons buttons, forms::Icon icon,
                             const QString& title, const QString& id = QString(),
                             std::optional<forms::Answer> unattended = std::nullopt);
    // A box of information for a person at the screen only, answered by OK:
    // shown where a person answers, neither logged as a box nor taken from the
    // responses (so that files recorded before it existed still match); in
    // other runs nothing is shown.
    void InformPerson(const QString& text, const QString& title);
    // Shows a dialog modally and returns when it is hidden: a person uses it, or
    // the steps operate it until it hides itself.
    void ShowModal(OperableDialog& dialog);

    // A person asked the Cancel question (CancelQuestionId) at the given pump.
    void OnCancelAsked(std::function<void(int pump)> hook) { onCancelAsked_ = std::move(hook); }
    // The main window's Cancel button, pressed by cancel steps.
    void SetCancelButton(std::function<void()> press) { pressCancel_ = std::move(press); }
    // Called at every event pump of the installer's own code.
    void EventPumped(const QString& nameInHand);

    installlog::InstallLog& Log() { return log_; }
    // Where a step stands, for messages: "FILE:LINE" (or "line N").
    QString Where(const Step& step) const;

  private:
    const Step& NextStep(const QString& what);
    void TakeArmingSteps();
    void TakeStepsBeforeInteraction();
    void Insert(const Step& step);
    forms::Answer AnswerFromStep(const QString& text, forms::Buttons buttons,
                                 const QString& shownTitle);
    static forms::Answer UnattendedAnswer(forms::Buttons buttons,
                                          std::optional<forms::Answer> unattended);
    void OperateFromSteps(OperableDialog& dialog);
    bool CancelDue(const Step& armed, const QString& nameInHand) const;
    [[noreturn]] void Fail(const QString& message);

    forms::Runtime& runtime_;
    installlog::InstallLog& log_;
    dos::Dos& dos_;
    Mode mode_ = Mode::Person;
    std::vector<Step> steps_;
    size_t next_ = 0;
    QString responseFile_;
    std::vector<Step> armedCancels_; // cancel steps reached and not yet fired
    int pumps_ = 0;
    std::function<void()> pressCancel_;
    std::function<void(int)> onCancelAsked_;
};

} // namespace answers
