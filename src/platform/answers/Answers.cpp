// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/answers/Answers.h"

#include "platform/dos/Dos.h"
#include "platform/text/Wildcard.h"
#include <QWidget>

namespace answers {

namespace {

// A text as the messages show it: in quotes, with its control characters escaped
// as the install log writes them ("\n\r" for the system's line break).
QString Quoted(const QString& s) {
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else if (c == '"')
            out += QStringLiteral("\\\"");
        else
            out += c;
    }
    return out + '"';
}

QString KindWord(Step::Kind kind) {
    switch (kind) {
    case Step::Kind::Box:
        return QStringLiteral("box");
    case Step::Kind::Path:
        return QStringLiteral("path");
    case Step::Kind::Choose:
        return QStringLiteral("choose");
    case Step::Kind::Insert:
        return QStringLiteral("insert");
    case Step::Kind::CancelAt:
    case Step::Kind::CancelAfter:
        break;
    }
    return QStringLiteral("cancel");
}

// The comparison is case-sensitive, which works for parsed steps because the response-file reader
// stores a button in its own canonical spelling. A word that names none of the four answers gives
// an empty result, and AnswerFromStep turns that into a failure.
std::optional<forms::Answer> AnswerOfWord(const QString& word) {
    for (forms::Answer a :
         {forms::Answer::OK, forms::Answer::Cancel, forms::Answer::Yes, forms::Answer::No}) {
        if (forms::AnswerName(a) == word)
            return a;
    }
    return std::nullopt;
}

bool IsCancelStep(const Step& step) {
    return step.kind == Step::Kind::CancelAt || step.kind == Step::Kind::CancelAfter;
}

} // namespace

void ShowAndLogFailure(forms::Runtime* runtime, installlog::InstallLog& log, const QString& text) {
    if (runtime)
        runtime->ShowMessageBox(text, forms::Buttons::OK, forms::Icon::Critical, QString());
    log.Box(forms::ApplicationTitle, text, "critical", "OK", "OK");
}

Answers::Answers(forms::Runtime& runtime, installlog::InstallLog& log, dos::Dos& dos)
    : runtime_(runtime), log_(log), dos_(dos) {
    // The hook captures this object, so the destructor has to take it back, and the runtime has to
    // outlive the object.
    runtime_.SetPumpHook([this](const QString& nameInHand) { EventPumped(nameInHand); });
}

Answers::~Answers() {
    runtime_.SetPumpHook({});
}

void Answers::UsePerson() {
    mode_ = Mode::Person;
    steps_.clear();
    next_ = 0;
    armedCancels_.clear();
}

// UsePerson runs first because it drops the old steps and also sets the mode to Person; the mode
// of this run must be set after it.
void Answers::UseUnattended() {
    UsePerson();
    mode_ = Mode::Unattended;
}

void Answers::UseResponses(std::vector<Step> steps, const QString& responseFile) {
    UsePerson();
    mode_ = Mode::Responses;
    steps_ = std::move(steps);
    responseFile_ = responseFile;
    // Cancel steps at the head of the file are armed at once, so they can fire at a pump that
    // comes before the first box or dialog. An insert step stops this pass and waits for the first
    // interaction.
    TakeArmingSteps();
}

forms::Answer Answers::MessageBox(const QString& text, forms::Buttons buttons, forms::Icon icon,
                                  const QString& title, const QString& id,
                                  std::optional<forms::Answer> unattended) {
    const QString shownTitle = title.isEmpty() ? QString(forms::ApplicationTitle) : title;
    forms::Answer answer = forms::Answer::OK;
    switch (mode_) {
    // With six pumps counted, the hook is given 7: a "cancel after 7" step falls due at the pump
    // that raises the count to 7.
    case Mode::Person:
        // The press came while the pump that follows the last counted one ran.
        if (onCancelAsked_ && id == QLatin1String(CancelQuestionId))
            onCancelAsked_(pumps_ + 1);
        answer = runtime_.ShowMessageBox(text, buttons, icon, title);
        // A box closed because the program ends was never answered.
        if (runtime_.EndRequested())
            return answer;
        break;
    case Mode::Unattended:
        answer = UnattendedAnswer(buttons, unattended);
        break;
    case Mode::Responses:
        answer = AnswerFromStep(text, buttons, shownTitle);
        break;
    }
    // Logged once the answer is known. A response step that does not fit throws before this point,
    // so an unanswered box leaves no entry here.
    log_.Box(shownTitle, text, forms::IconName(icon), forms::ButtonsName(buttons),
             forms::AnswerName(answer));
    return answer;
}

void Answers::InformPerson(const QString& text, const QString& title) {
    if (mode_ == Mode::Person)
        runtime_.ShowMessageBox(text, forms::Buttons::OK, forms::Icon::Information, title);
}

forms::Answer Answers::UnattendedAnswer(forms::Buttons buttons,
                                        std::optional<forms::Answer> unattended) {
    // The caller's answer counts only if the box has that button; otherwise the first button is
    // taken, so the list of offered answers must not be empty.
    const QList<forms::Answer> offered = forms::AnswersOf(buttons);
    if (unattended && offered.contains(*unattended))
        return *unattended;
    return offered.first();
}

forms::Answer Answers::AnswerFromStep(const QString& text, forms::Buttons buttons,
                                      const QString& shownTitle) {
    // Disks named by insert steps go into the drive before the box is answered, because the answer
    // may send the caller straight on to read them.
    TakeStepsBeforeInteraction();
    const QString what = QStringLiteral("the message box ") + Quoted(shownTitle) +
                         QStringLiteral(": ") + Quoted(text);
    const Step& step = NextStep(what);
    if (step.kind != Step::Kind::Box)
        Fail(Where(step) + QStringLiteral(": a %1 step (%2) does not answer %3")
                               .arg(KindWord(step.kind), step.source, what));
    // A check the step leaves out passes. The title must match exactly, and it is compared with
    // the title as shown: for a box raised without one, that is the application title. The text is
    // matched as a wildcard pattern.
    if (step.title && *step.title != shownTitle)
        Fail(Where(step) +
             QStringLiteral(": the title %1 does not match %2").arg(Quoted(*step.title), what));
    if (step.text && !text::WildcardMatch(*step.text, text))
        Fail(Where(step) +
             QStringLiteral(": the text %1 does not match %2").arg(Quoted(*step.text), what));
    const std::optional<forms::Answer> answer = AnswerOfWord(step.button);
    if (!answer || !forms::AnswersOf(buttons).contains(*answer))
        Fail(Where(step) + QStringLiteral(": %1 has no button %2 (it offers %3)")
                               .arg(what, step.button, forms::ButtonsName(buttons)));
    // Cancel steps written right after this one are armed now, so they can fire at pumps between
    // this box and the next interaction.
    TakeArmingSteps();
    return *answer;
}

void Answers::ShowModal(OperableDialog& dialog) {
    switch (mode_) {
    case Mode::Person:
        runtime_.RunModal(dialog.Window());
        return;
    case Mode::Unattended:
        runtime_.OpenModal(dialog.Window());
        dialog.OperateDefault();
        // Errors raised by the dialog's handlers surface before the check below, which would
        // otherwise report them as a dialog left unanswered.
        runtime_.CheckEnd();
        if (dialog.StillShown())
            Fail(QStringLiteral("the unattended defaults do not answer %1")
                     .arg(dialog.Description()));
        return;
    case Mode::Responses:
        runtime_.OpenModal(dialog.Window());
        OperateFromSteps(dialog);
        return;
    }
}

void Answers::OperateFromSteps(OperableDialog& dialog) {
    const Step::Kind wanted = dialog.StepKind();
    const QString what = dialog.Description();
    // A dialog that stays up after a step takes another step of its kind. Each pass uses up one
    // step, so the loop ends at the latest when NextStep finds none left and throws.
    while (dialog.StillShown()) {
        TakeStepsBeforeInteraction();
        const Step& step = NextStep(what);
        if (step.kind != wanted)
            Fail(Where(step) + QStringLiteral(": a %1 step (%2) does not answer %3")
                                   .arg(KindWord(step.kind), step.source, what));
        // Armed before the dialog is operated, so a cancel step written after this one can fire at
        // pumps that run inside Operate. The step reference stays valid, since arming copies steps
        // and leaves the list itself unchanged.
        TakeArmingSteps();
        // The boxes the dialog shows while it is operated take the next steps.
        dialog.Operate(step);
        // Its buttons run as event handlers: what they raised surfaces here.
        runtime_.CheckEnd();
    }
}

void Answers::EventPumped(const QString& nameInHand) {
    ++pumps_;
    for (auto it = armedCancels_.begin(); it != armedCancels_.end(); ++it) {
        if (!CancelDue(*it, nameInHand))
            continue;
        // Copied and erased before the button is pressed: the press may pump events and come back
        // into this method, and the step must not fire twice. The erase also invalidates the
        // iterator, so one pump fires at most one cancel step.
        const Step fired = *it;
        armedCancels_.erase(it);
        if (!pressCancel_)
            Fail(Where(fired) + QStringLiteral(": the run has no Cancel button to press"));
        pressCancel_();
        return;
    }
}

bool Answers::CancelDue(const Step& armed, const QString& nameInHand) const {
    // At or past the count, not only equal to it: a "cancel after 12" armed when 20 pumps have
    // passed fires at the next pump. The count starts when this object is built and is not reset
    // by a change of mode.
    if (armed.kind == Step::Kind::CancelAfter)
        return pumps_ >= armed.count;
    return nameInHand.compare(armed.name, Qt::CaseInsensitive) == 0;
}

const Step& Answers::NextStep(const QString& what) {
    if (next_ >= steps_.size())
        Fail((responseFile_.isEmpty() ? QString() : responseFile_ + QStringLiteral(": ")) +
             QStringLiteral("no step left for ") + what);
    return steps_[next_++];
}

void Answers::TakeArmingSteps() {
    while (next_ < steps_.size() && IsCancelStep(steps_[next_]))
        armedCancels_.push_back(steps_[next_++]);
}

void Answers::TakeStepsBeforeInteraction() {
    while (next_ < steps_.size()) {
        const Step& step = steps_[next_];
        if (IsCancelStep(step))
            armedCancels_.push_back(step);
        else if (step.kind == Step::Kind::Insert)
            Insert(step);
        else
            return;
        ++next_;
    }
}

void Answers::Insert(const Step& step) {
    dos_.InsertDisk(step.drive, step.folder);
}

QString Answers::Where(const Step& step) const {
    const QString number = QString::number(step.line);
    return responseFile_.isEmpty() ? QStringLiteral("line ") + number
                                   : responseFile_ + ':' + number;
}

void Answers::Fail(const QString& message) {
    // Unanswered does not derive from std::exception, so a handler for that type does not catch
    // it.
    throw Unanswered{message};
}

} // namespace answers
