#pragma once
// The host file-system calls behind the DOS layer (POSIX), with host paths as
// byte strings in the file system's own encoding.
#include <QString>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace dos::host {

std::string Encode(const QString& hostPath);
QString Decode(const std::string& hostPath);
std::string Join(const std::string& folder, const std::string& name);
std::string ParentOf(const std::string& path);
std::string NameOf(const std::string& path);

// The error number for an errno: whenMissing for ENOENT (53 for the file itself,
// 76 for a folder on the way), whenDenied for EACCES/EPERM/EROFS.
int16_t ErrorNumberOf(int err, int16_t whenMissing, int16_t whenDenied);

bool StatFollow(const std::string& path, struct stat& st); // errno set on failure
bool StatNoFollow(const std::string& path, struct stat& st);
bool IsDirectory(const std::string& path);

// The attributes as Wine reports them (directory/archive, read-only from the
// write bits, hidden/system from user.DOSATTRIB, else hidden for a leading dot).
uint16_t AttributesOf(const std::string& path, const struct stat& st);
// Hidden and system alone (the part the permission bits cannot hold).
uint16_t HiddenSystemOf(const std::string& path);
std::optional<uint16_t> ReadDosAttrib(const std::string& path);
bool WriteDosAttrib(const std::string& path, uint16_t value); // errno set on failure
bool IsReadOnly(const struct stat& st);

// A name beside target for a file written before it takes the target's place.
std::string TempNameBeside(const std::string& target);

// Copies source onto target through a file written beside it; keeps the
// source's mtime, its read-only state and its hidden/system attribute.
// Returns 0 or the error number.
int16_t CopyReplacing(const std::string& source, const std::string& target);

bool SameTime(const timespec& a, const timespec& b);
timespec Now();

} // namespace dos::host
