// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A zip archive read through libzip: its members checked as the control needs
// them (sound directory, stored or deflated, not encrypted, plain and safely
// named), and a member's data streamed with its CRC checked.
#include "platform/dos/HostFs.h"
#include "platform/unzip/MemberNames.h"
#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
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
    // The same over an archive's bytes in memory (a file of a disk image);
    // name is the archive as messages name it. StillSameFile is then false.
    Refusal OpenBytes(QByteArray bytes, const QString& name);
    // True while the file opened is still the same file (device, inode, size, time).
    bool StillSameFile(const QString& hostPath) const;
    const std::vector<Member>& Members() const { return members_; }
    uint64_t UnpackedBytes() const;

    // Streams a member's data to sink (false from sink stops with an error) and
    // checks its length and CRC. Returns an empty text on success, else the reason.
    QString Read(const Member& member, const std::function<bool(const char*, size_t)>& sink);

  private:
    friend class InflateAhead;
    friend class UnpackAhead;
    zip* OpenReader() const;
    Refusal OpenMapped(const QString& hostPath);
    void LetMappedPagesGo();
    Refusal CheckMember(uint64_t index, Member& member);
    Refusal CheckNameClashes() const;
    zip* za_ = nullptr;
    void* map_ = nullptr;
    int fd_ = -1;
    size_t mapSize_ = 0;
    QString hostPath_;
    QByteArray held_; // the archive's bytes where they came from memory
    struct Identity {
        unsigned long long dev = 0, ino = 0, size = 0;
        long long mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const Identity&) const = default;
    } identity_;
    static bool IdentityOf(const QString& hostPath, Identity& identity);
    std::vector<Member> members_;
    std::vector<char> buffer_;
};

// Members of an archive inflated and CRC-checked ahead of their reader on
// worker threads, each thread with a reader of its own over the mapped archive.
// Their data comes back on the reader's thread, member by member in the order
// given and in chunks of at most 256 KB: at most Window members are in flight,
// and each holds at most MemberBudget bytes that the reader has not taken yet.
class InflateAhead {
  public:
    static constexpr size_t Window = 8;
    static constexpr size_t MemberBudget = 2 << 20;

    InflateAhead(ZipArchive& archive, std::vector<const Member*> members);
    ~InflateAhead(); // stops the workers and waits for them
    InflateAhead(const InflateAhead&) = delete;
    InflateAhead& operator=(const InflateAhead&) = delete;

    // The next member in order, as ZipArchive::Read gives it.
    QString Read(const std::function<bool(const char*, size_t)>& sink);
    // Lets the next member go unread.
    void Skip();

    size_t MostMembersInFlight() const { return mostInFlight_; }
    size_t MostBytesHeld() const { return mostHeld_; }

  private:
    struct Chunk {
        std::unique_ptr<char[]> data;
        size_t capacity = 0;
        size_t size = 0;
    };
    struct Slot {
        size_t member = SIZE_MAX; // SIZE_MAX: free
        std::deque<Chunk> chunks;
        size_t held = 0;
        bool done = false;      // the worker is through with it
        bool abandoned = false; // the reader is through with it
        QString reason;
        std::condition_variable room; // for its worker: the reader took a chunk
    };
    void Work();
    QString Inflate(zip* za, size_t member, Slot& slot);
    bool Hand(Slot& slot, Chunk& chunk);
    Chunk SpareChunk(size_t capacity);
    void Release(Slot& slot);

    ZipArchive& archive_;
    std::vector<const Member*> members_;
    std::mutex mutex_;
    std::condition_variable slotFree_; // for the workers
    std::condition_variable ready_;    // for the reader: its member has data or is done
    Slot slots_[Window];
    size_t next_ = 0;     // the next member a worker takes
    size_t consumed_ = 0; // the next member the reader takes
    size_t inFlight_ = 0;
    size_t mostInFlight_ = 0;
    size_t held_ = 0;
    size_t mostHeld_ = 0;
    bool stop_ = false;
    std::vector<Chunk> spare_;
    std::vector<std::thread> workers_;
};

// Members of an archive unpacked ahead of their turn on worker threads, each
// into an unnamed file of one host folder (on the file system of the members'
// folders): inflated, CRC-checked, stamped with the member's time, its content
// hash made while the bytes pass. Nothing gets a name here; the caller takes
// the members in the order given and puts each in place at its turn. At most
// Window members, holding at most Budget bytes between them (by their sizes),
// are begun and not yet taken.
class UnpackAhead {
  public:
    static constexpr size_t Window = 16;
    static constexpr uint64_t Budget = 64 << 20;

    struct Unpacked {
        std::unique_ptr<dos::host::PendingFile> file; // whole and checked; none on failure
        QString reason; // the member's data are damaged: why (as ZipArchive::Read says)
        // Neither: it was not made ahead (the disk refused it), so it is to be
        // made at its turn.
    };

    // folder: a host folder that takes unnamed files (see TakesUnnamedFiles).
    UnpackAhead(ZipArchive& archive, std::vector<const Member*> members, std::string folder);
    ~UnpackAhead(); // stops the workers, waits for them, discards what is left
    UnpackAhead(const UnpackAhead&) = delete;
    UnpackAhead& operator=(const UnpackAhead&) = delete;

    static bool TakesUnnamedFiles(const std::string& folder);

    // The next member in order, once it is made; nothing after Stop.
    Unpacked Take();
    // Lets the next member go.
    void Skip() { Take(); }
    // Discards every member made ahead and makes no more.
    void Stop();

    size_t MostAhead() const { return mostAhead_; }

  private:
    void Work();
    Unpacked Unpack(zip* za, const Member& member, std::vector<char>& buffer) const;
    bool Room() const;

    ZipArchive& archive_;
    std::vector<const Member*> members_;
    std::string folder_;
    std::vector<Unpacked> made_;
    std::vector<bool> ready_;
    std::mutex mutex_;
    std::condition_variable room_;  // for the workers
    std::condition_variable taken_; // for the caller
    size_t next_ = 0;               // the next member a worker begins
    size_t turn_ = 0;               // the next member the caller takes
    uint64_t bytesAhead_ = 0;       // of the members begun and not taken
    size_t mostAhead_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

} // namespace unzip
