#pragma once
// The unzip control: properties addressed by dispatch id; assigning property 34
// runs an action (1: first pass over the archive, 8: unpack) and returns when it
// is over. Events 9 and 10 are raised synchronously on the caller's thread.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>

namespace dos {
class Dos;
}

namespace unzip {

class UnzipControl {
  public:
    explicit UnzipControl(dos::Dos& dos);
    // Values: text (QString), boolean (int16_t -1/0), 16-bit (int16_t), 32-bit (int32_t).
    void SetProperty(int dispatchId, const QVariant& value);
    QVariant GetProperty(int dispatchId) const;

    // Event 9: a text, a whole percentage of the archive's bytes, an unused value.
    std::function<void(const QString&, int32_t, int32_t)> OnEvent9;
    // Event 10: a text and two unused values.
    std::function<void(const QString&, int32_t, int32_t)> OnEvent10;
    // Every file the unpack writes, and why an archive was refused (for the log).
    std::function<void(const QString& dosPath, int error)> OnFileWritten;
    std::function<void(const QString& archive, const QString& reason)> OnRefused;

  private:
    void RunAction(int16_t action);
    dos::Dos& dos_;
    std::map<int, QVariant> properties_;
};

} // namespace unzip
