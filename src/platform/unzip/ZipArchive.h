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
    Refusal Open(const QString& hostPath);
    const std::vector<Member>& Members() const { return members_; }
    uint64_t UnpackedBytes() const;

    // Streams a member's data to sink (false from sink stops with an error) and
    // checks its length and CRC. Returns an empty text on success, else the reason.
    QString Read(const Member& member, const std::function<bool(const char*, size_t)>& sink);

  private:
    Refusal CheckMember(uint64_t index, Member& member);
    Refusal CheckNameClashes() const;
    zip* za_ = nullptr;
    std::vector<Member> members_;
    std::vector<char> buffer_;
};

} // namespace unzip
