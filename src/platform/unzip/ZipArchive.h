#pragma once
// A zip archive read through libzip: its members checked as the control needs
// them (sound directory, stored or deflated, not encrypted, plain and safely
// named), and a member's data streamed with its CRC checked.
#include "platform/unzip/MemberNames.h"
#include <QString>
#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

struct zip;

namespace unzip {

struct Member {
    uint64_t index = 0;
    QString name; // as the archive names it, decoded
    MemberPath path;
    uint64_t size = 0;
    time_t mtime = 0; // 0 when the archive gives none
};

struct Refusal {
    int16_t status = 0; // 0: none
    QString reason;
    explicit operator bool() const { return status != 0; }
};

class ZipArchive {
  public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Opens with libzip's strict consistency checks and checks every member.
    // The archive is read through a memory map of the file.
    Refusal Open(const QString& hostPath);
    // True while the file opened is still the same file (device, inode, size, time).
    bool StillSameFile(const QString& hostPath) const;
    const std::vector<Member>& Members() const { return members_; }
    uint64_t UnpackedBytes() const;

    // Streams a member's data to sink (false from sink stops with an error) and
    // checks its length and CRC. Returns an empty text on success, else the reason.
    QString Read(const Member& member, const std::function<bool(const char*, size_t)>& sink);

  private:
    Refusal CheckMember(uint64_t index, Member& member);
    Refusal CheckNameClashes() const;
    zip* za_ = nullptr;
    void* map_ = nullptr;
    size_t mapSize_ = 0;
    QString hostPath_;
    struct Identity {
        unsigned long long dev = 0, ino = 0, size = 0;
        long long mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const Identity&) const = default;
    } identity_;
    static bool IdentityOf(const QString& hostPath, Identity& identity);
    std::vector<Member> members_;
    std::vector<char> buffer_;
};

} // namespace unzip
