// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The unzip control: properties addressed by dispatch id; assigning property 34
// runs an action (1: first pass over the archive, 8: unpack) and returns when it
// is over. Events 9 and 10 are raised synchronously on the caller's thread.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace dos {
class Dos;
}

namespace unzip {

class ZipArchive;
class Destination;

// Property 24 after an action.
enum Status : int16_t {
    StatusOk = 0,
    StatusNoArchive = 1,         // the archive cannot be found or read
    StatusDamaged = 2,           // not a zip archive, or its directory is unsound
    StatusUnsupportedMethod = 3, // a member uses a method other than stored or deflated
    StatusEncrypted = 4,
    StatusUnsafeName = 5,
    StatusNotPlainMember = 6,     // a symbolic link, device, volume label...
    StatusOutsideDestination = 7, // would be written through a symbolic link
    StatusNoSpace = 8,            // more unpacked bytes than the target drive holds
    StatusBadDestination = 9,
    StatusMemberFailed = 10, // some member could not be written (damaged data, disk full)
    StatusUnknownAction = 11,
    StatusBlocked = 12, // a file where a folder goes, a folder or read-only file where a file goes
};

// Dispatch ids the installer gives a role.
enum Property : int {
    ArchivePathProperty = 1,
    FileSpecProperty = 2,
    DestinationProperty = 4,
    OptionProperty = 23,
    StatusProperty = 24,
    ActionProperty = 34,
};

enum Action : int16_t { NoAction = 0, FirstPassAction = 1, UnpackAction = 8 };

enum class PropertyType { Text, Boolean, Int16, Int32 };

// One property of the control: its dispatch id, the type its values are stored
// in and the value a reset gives it (booleans -1/0; text always empty).
struct PropertyInfo {
    int dispatchId;
    PropertyType type;
    int32_t resetValue;
};

// Every property the control has, in the order a reset assigns them.
const std::vector<PropertyInfo>& PropertyTable();
// The type of a dispatch id; ids outside the table hold 32-bit values.
PropertyType TypeOf(int dispatchId);
// A property's reset value in its type.
QVariant ResetValueOf(const PropertyInfo& property);

class UnzipControl {
  public:
    explicit UnzipControl(dos::Dos& dos);
    ~UnzipControl();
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
    // Every folder the unpack creates.
    std::function<void(const QString& dosPath, int error)> OnFolderMade;

    // Every assignment, in order, with the value as stored (for tracing).
    std::function<void(int dispatchId, const QVariant& value)> OnPropertySet;

    // The reason of the last refusal or failure (empty after success).
    const QString& LastReason() const { return lastReason_; }

  private:
    void RunAction(int16_t action);
    int16_t FirstPass();
    int16_t Unpack();
    QString Text(int dispatchId) const;
    void Refuse(int16_t status, const QString& reason);
    int16_t CheckArchive(const QString& archivePath, Destination& destination);
    dos::Dos& dos_;
    std::map<int, QVariant> properties_;
    QString lastReason_;
    // The archive the first pass checked, kept for the unpack that follows.
    std::unique_ptr<ZipArchive> archive_;
};

} // namespace unzip
