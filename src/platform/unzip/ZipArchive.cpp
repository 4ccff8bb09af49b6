// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/unzip/ZipArchive.h"
#include "platform/dos/HostFs.h"
#include "platform/unzip/UnzipControl.h"
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace unzip {

namespace {

// Opens a zip archive from a host file or from bytes in memory, refuses it as a whole if a member
// breaks a rule, then reads members with their length and CRC checked. Both ways of opening meet
// in OpenMapped, which fills members_ for the later steps. Two helpers then work ahead of one
// consumer: InflateAhead passes inflated chunks to a sink, UnpackAhead prepares unnamed files.
// Their workers take members in list order, read through zip handles of their own and share their
// counters under a mutex. The archive must outlive both helpers, which keep a reference to it.
constexpr size_t ReadBufferSize = 256 << 10;
constexpr uint8_t DosVolumeLabel = 0x08;
constexpr uint8_t DosDirectory = 0x10;

// The text belongs to the zip_error_t, so it is copied into a QString before zip_error_fini
// releases it.
QString ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Names come from libzip in UTF-8 (CP437 converted unless the UTF-8 flag is set);
// a name flagged UTF-8 that is not valid UTF-8 cannot be decoded.
bool DecodeName(const char* raw, QString& name) {
    // Stateless makes a sequence cut off at the end of the name count as an error instead of being
    // kept for a next call. The conversion happens in the assignment to name, so hasError has to
    // be asked after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    name = decoder(QByteArray(raw));
    return !decoder.hasError();
}

QString UpperKey(const QStringList& parts, qsizetype count) {
    return parts.mid(0, count).join('\\').toUpper();
}

// Streams one member through a reader of the archive: room(wanted) gives the
// buffer for the next read (pointer and capacity), hand(n) takes the n bytes
// read into it and answers false to stop. Length and CRC are checked.
template <class Room, class Hand>
QString ReadMember(zip* za, const Member& member, Room room, Hand hand) {
    zip_file_t* file = zip_fopen_index(za, member.index, 0);
    if (!file)
        return "cannot read member: " + QString::fromUtf8(zip_strerror(za));
    QString reason;
    uint64_t total = 0;
    for (;;) {
        // The request shrinks to what is still due but stays at least 1, because a read past the
        // expected end is what shows the end of the data, or surplus data. With full reads, a
        // member of 300000 bytes asks for 262144, then 37856, then 1. libzip compares the CRC when
        // it reaches the end, so stopping once the size is met would miss a mismatch.
        const uint64_t left = total < member.size ? member.size - total : 0;
        const auto [buffer, capacity] = room(std::clamp<uint64_t>(left, 1, ReadBufferSize));
        const zip_int64_t n = zip_fread(file, buffer, capacity);
        if (n < 0) {
            reason = "damaged member: " + QString::fromUtf8(zip_file_strerror(file));
            break;
        }
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
        // Tested before hand is called, so bytes beyond the declared size do not reach the
        // consumer.
        if (total > member.size) {
            reason = "member longer than the archive says";
            break;
        }
        if (!hand(static_cast<size_t>(n))) {
            reason = "write failed";
            break;
        }
    }
    const int closed = zip_fclose(file);
    // An earlier reason is kept; a close error or a short length counts only if nothing failed
    // before.
    if (reason.isEmpty() && closed != 0)
        reason = "damaged member: " + ZipErrorText(closed);
    if (reason.isEmpty() && total != member.size)
        reason = "member shorter than the archive says";
    return reason;
}

} // namespace

// za_ reads from the mapped bytes, so it is discarded before they are unmapped. A non-null held_
// means map_ points into that byte array, which frees itself and must not go to munmap.
ZipArchive::~ZipArchive() {
    if (za_)
        zip_discard(za_);
    if (map_ && held_.isNull())
        ::munmap(map_, mapSize_);
    if (fd_ >= 0)
        ::close(fd_);
}

bool ZipArchive::IdentityOf(const QString& hostPath, Identity& identity) {
    struct stat st;
    if (::stat(hostPath.toLocal8Bit().constData(), &st) != 0)
        return false;
    // Size and nanosecond mtime are part of the identity because a file rewritten in place keeps
    // its device and inode.
    identity = {static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino),
                static_cast<unsigned long long>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    return true;
}

bool ZipArchive::StillSameFile(const QString& hostPath) const {
    Identity now;
    return za_ && hostPath == hostPath_ && IdentityOf(hostPath, now) && now == identity_;
}

// A reader of its own for a worker thread (libzip's archives are not shared
// between threads), reading the file through a descriptor of its own, so the
// pages it reads are the page cache's and not this process's; the archive was
// checked when opened. Without /proc, over the mapped archive.
zip* ZipArchive::OpenReader() const {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = nullptr;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // Opening the /proc entry gives a new file description with its own offset, which dup would
    // not: readers sharing an offset would disturb each other's seeks. It also reaches the same
    // file if its path has since been renamed or replaced.
    const int own = fd_ >= 0 ? ::open(self.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (FILE* file = own >= 0 ? ::fdopen(own, "rb") : nullptr) {
        // On success the source owns the FILE and closes it; on failure it is still ours. The same
        // holds one step later, where the opened archive takes over the source. The caller gets
        // null on failure and otherwise ends the reader with zip_discard.
        source = zip_source_filep_create(file, 0, -1, &error);
        if (!source)
            std::fclose(file);
    } else {
        if (own >= 0)
            ::close(own);
        source = zip_source_buffer_create(map_, mapSize_, 0, &error);
    }
    zip* za = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (source && !za)
        zip_source_free(source);
    zip_error_fini(&error);
    return za;
}

// The map served the checks of the headers; the members are read by the
// workers' own readers, so its pages need not stay in memory.
void ZipArchive::LetMappedPagesGo() {
    // The mapping stays valid: a later access reads the pages from the file again, which the
    // fallback in OpenReader relies on. Bytes in held_ are left alone, as they have no file to
    // come back from.
    if (map_ && held_.isNull())
        ::madvise(map_, mapSize_, MADV_DONTNEED);
}

// A memory map spares libzip a seek and a read for every header it checks.
Refusal ZipArchive::Open(const QString& hostPath) {
    hostPath_ = hostPath;
    const int fd = ::open(hostPath.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return {StatusNoArchive, "cannot open archive " + hostPath};
    }
    // Taken from the open descriptor and not from the path, so the identity describes the very
    // file being read even if the path is replaced meanwhile.
    identity_ = {
        static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
        static_cast<unsigned long long>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    mapSize_ = static_cast<size_t>(st.st_size);
    // mmap rejects a length of zero, so an empty file goes on to OpenMapped with a null map and
    // size 0.
    if (mapSize_ > 0) {
        map_ = ::mmap(nullptr, mapSize_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map_ == MAP_FAILED)
            map_ = nullptr;
    }
    // From here the destructor closes the descriptor, also when this method returns a refusal.
    fd_ = fd; // kept for the workers' readers
    if (mapSize_ > 0 && !map_)
        return {StatusNoArchive, "cannot map archive " + hostPath};
    return OpenMapped(hostPath);
}

// An archive read whole from a disk image: its bytes stand in for the map.
Refusal ZipArchive::OpenBytes(QByteArray bytes, const QString& name) {
    // With no host path kept, StillSameFile cannot match an archive that came from bytes.
    hostPath_.clear();
    held_ = bytes.isNull() ? QByteArray("") : std::move(bytes);
    map_ = held_.data();
    mapSize_ = static_cast<size_t>(held_.size());
    return OpenMapped(name);
}

Refusal ZipArchive::OpenMapped(const QString& hostPath) {
    zip_error_t sourceError;
    zip_error_init(&sourceError);
    zip_source_t* source = zip_source_buffer_create(map_, mapSize_, 0, &sourceError);
    zip_error_fini(&sourceError);
    if (!source)
        return {StatusNoArchive, "cannot read archive " + hostPath};
    zip_error_t openError;
    zip_error_init(&openError);
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory. This is
    // done once here; OpenReader leaves it out. If opening fails, the source is not taken over and
    // has to be freed.
    za_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &openError);
    const int error = zip_error_code_zip(&openError);
    zip_error_fini(&openError);
    if (!za_) {
        zip_source_free(source);
        return {StatusDamaged, "cannot open archive: " + ZipErrorText(error)};
    }
    const zip_int64_t count = zip_get_num_entries(za_, 0);
    if (count < 0)
        return {StatusDamaged, "unreadable archive directory"};
    members_.reserve(static_cast<size_t>(count));
    // The first refused member refuses the whole archive. Name clashes are looked at afterwards
    // because they need the complete list.
    for (zip_int64_t i = 0; i < count; ++i) {
        Member member;
        if (Refusal refusal = CheckMember(static_cast<uint64_t>(i), member))
            return refusal;
        members_.push_back(std::move(member));
    }
    return CheckNameClashes();
}

Refusal ZipArchive::CheckMember(uint64_t index, Member& member) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, index, ZIP_FL_ENC_STRICT, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
        return {StatusDamaged, QString("member %1 unreadable").arg(index)};
    member.index = index;
    // CP437 shows control bytes as glyphs; as a DOS name they are control characters.
    if (const char* raw = zip_get_name(za_, index, ZIP_FL_ENC_RAW))
        for (const char* c = raw; *c; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
                return {StatusUnsafeName, "control character in name"};
    if (!DecodeName(st.name, member.name))
        return {StatusUnsafeName, "member name cannot be decoded"};
    const QString quoted = "\"" + member.name + "\"";
    // Besides judging the name, this fills member.path, whose parts and folder flag are used below
    // and in CheckNameClashes.
    const QString nameReason = CheckMemberName(member.name, member.path);
    if (!nameReason.isEmpty())
        return {StatusUnsafeName, nameReason + ": " + quoted};
    // Encryption is tested before the method, so an encrypted member with an unsupported method is
    // reported as encrypted.
    if (st.encryption_method != ZIP_EM_NONE)
        return {StatusEncrypted, "encrypted member " + quoted};
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
        return {StatusUnsupportedMethod,
                QString("compression method %1 of member %2").arg(st.comp_method).arg(quoted)};
    member.size = st.size;
    member.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za_, index, 0, &opsys, &attributes) != 0)
        return {StatusDamaged, "unreadable attributes of member " + quoted};
    if (opsys == ZIP_OPSYS_UNIX) {
        // Unix archivers keep the file mode in the upper 16 bits. 0xA1FF0000 gives 0xA1FF, masked
        // to 0xA000, a symbolic link, and is refused; 0x41ED0000 gives 0x4000, a folder. A type of
        // 0 means none was recorded and passes as the name suggests.
        const mode_t type = (attributes >> 16) & S_IFMT;
        if (type == S_IFDIR)
            member.path.folder = true;
        else if (type != 0 && type != S_IFREG)
            return {StatusNotPlainMember, "not a plain file or folder: " + quoted};
    } else {
        if (attributes & DosVolumeLabel)
            return {StatusNotPlainMember, "volume label member " + quoted};
        if (attributes & DosDirectory)
            member.path.folder = true;
    }
    // Comes after the attributes, since they too can turn a member into a folder.
    if (member.path.folder && member.size != 0)
        return {StatusNotPlainMember, "folder member with data: " + quoted};
    return {};
}

// DOS names are case-insensitive: a name that is a file in one member and a
// folder in another cannot both be unpacked.
Refusal ZipArchive::CheckNameClashes() const {
    // A member A\B\C.TXT adds A and A\B to folders and A\B\C.TXT to files. A second member that is
    // a file named a\b has the key A\B and is refused. Two files with the same key pass, since a
    // set holds it once.
    QSet<QString> files, folders;
    for (const Member& m : members_) {
        const qsizetype depth = m.path.parts.size();
        for (qsizetype k = 1; k < depth; ++k)
            folders.insert(UpperKey(m.path.parts, k));
        (m.path.folder ? folders : files).insert(UpperKey(m.path.parts, depth));
    }
    for (const QString& f : files)
        if (folders.contains(f))
            return {StatusUnsafeName, "\"" + f + "\" is both a file and a folder"};
    return {};
}

// Adds up the declared sizes. They bound what is handed on per member, because ReadMember stops at
// the first read that exceeds them.
uint64_t ZipArchive::UnpackedBytes() const {
    uint64_t total = 0;
    for (const Member& m : members_)
        total += m.size;
    return total;
}

// Uses za_ and the one buffer_, so calls must not overlap or come from several threads at once.
// The sink's pointer holds good only until it returns, as the next read overwrites the buffer.
QString ZipArchive::Read(const Member& member,
                         const std::function<bool(const char*, size_t)>& sink) {
    if (buffer_.empty())
        buffer_.resize(ReadBufferSize);
    return ReadMember(
        za_, member, [&](uint64_t) { return std::pair(buffer_.data(), buffer_.size()); },
        [&](size_t n) { return sink(buffer_.data(), n); });
}

InflateAhead::InflateAhead(ZipArchive& archive, std::vector<const Member*> members)
    : archive_(archive), members_(std::move(members)) {
    archive_.LetMappedPagesGo();
    // One core is left for the consumer. hardware_concurrency may answer 0, so the count is raised
    // to 2 first: 0 or 1 gives one worker, 8 gives up to seven.
    const size_t cores = std::max(2u, std::thread::hardware_concurrency()) - 1;
    const size_t workers = std::min({Window, cores, members_.size()});
    for (size_t i = 0; i < workers; ++i)
        workers_.emplace_back([this] { Work(); });
}

InflateAhead::~InflateAhead() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a worker about to sleep cannot miss it. Workers may be
        // waiting for a free slot or for room in their member's budget, hence both kinds of
        // wake-up before the join.
        stop_ = true;
    }
    slotFree_.notify_all();
    for (Slot& slot : slots_)
        slot.room.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

// A worker takes the members in order, each into the slot its predecessor by
// Window members has left, so no more than Window are ever in flight.
void InflateAhead::Work() {
    zip* za = archive_.OpenReader();
    std::unique_lock lock(mutex_);
    for (;;) {
        // Slots are reused in a ring: if Window were 8, member 9 would need slot 1 and wait until
        // member 1 is released. SIZE_MAX marks a free slot.
        slotFree_.wait(lock, [&] {
            return stop_ || next_ >= members_.size() || slots_[next_ % Window].member == SIZE_MAX;
        });
        if (stop_ || next_ >= members_.size())
            break;
        const size_t k = next_++;
        Slot& slot = slots_[k % Window];
        slot.member = k;
        slot.done = slot.abandoned = false;
        slot.reason.clear();
        mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
        // Release wakes a single worker, so a worker that sees the next slot free as well passes
        // the wake-up on.
        if (next_ < members_.size() && slots_[next_ % Window].member == SIZE_MAX)
            slotFree_.notify_one();
        lock.unlock();
        QString reason = za ? Inflate(za, k, slot) : QString("cannot read the archive");
        lock.lock();
        slot.done = true;
        slot.reason = std::move(reason);
        // A slot is released by whichever side finishes last: here if the reader has already left
        // the member, otherwise in Read once done is set.
        if (slot.abandoned)
            Release(slot);
        else if (k == consumed_)
            ready_.notify_one();
    }
    lock.unlock();
    if (za)
        zip_discard(za);
}

QString InflateAhead::Inflate(zip* za, size_t member, Slot& slot) {
    Chunk chunk;
    QString reason = ReadMember(
        za, *members_[member],
        [&](uint64_t wanted) {
            // Hand takes the chunk away and leaves an empty one of capacity 0, so the next read
            // fetches another buffer.
            if (chunk.capacity < wanted)
                chunk = SpareChunk(static_cast<size_t>(wanted));
            return std::pair(chunk.data.get(), chunk.capacity);
        },
        [&](size_t n) {
            chunk.size = n;
            return Hand(slot, chunk);
        });
    // A buffer is left over when the last read found the end or failed, or when Hand refused it.
    if (chunk.data) {
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(chunk));
    }
    return reason;
}

// Waits until the member's budget has room for the chunk (an empty member
// always takes it), then passes it to the reader.
bool InflateAhead::Hand(Slot& slot, Chunk& chunk) {
    std::unique_lock lock(mutex_);
    // The test for held == 0 lets a chunk larger than MemberBudget through; it would otherwise
    // wait forever.
    slot.room.wait(lock, [&] {
        return stop_ || slot.abandoned || slot.held == 0 || slot.held + chunk.size <= MemberBudget;
    });
    if (stop_ || slot.abandoned)
        return false;
    slot.held += chunk.size;
    held_ += chunk.size;
    mostHeld_ = std::max(mostHeld_, held_);
    slot.chunks.push_back(std::move(chunk));
    chunk = Chunk();
    if (slot.member == consumed_)
        ready_.notify_one();
    return true;
}

InflateAhead::Chunk InflateAhead::SpareChunk(size_t capacity) {
    std::lock_guard lock(mutex_);
    // Looks at the last spare alone; if that is too small, a new buffer is allocated.
    if (!spare_.empty() && spare_.back().capacity >= capacity) {
        Chunk chunk = std::move(spare_.back());
        spare_.pop_back();
        return chunk;
    }
    Chunk chunk;
    chunk.data.reset(new char[capacity]);
    chunk.capacity = capacity;
    return chunk;
}

// Under the lock: the slot's member is done with on both sides.
void InflateAhead::Release(Slot& slot) {
    // Chunks the reader did not take are recycled until Window spares exist; clear frees the rest.
    // slot.held still counts exactly these chunks, so held_ drops by that amount.
    for (Chunk& chunk : slot.chunks)
        if (spare_.size() < Window)
            spare_.push_back(std::move(chunk));
    slot.chunks.clear();
    held_ -= slot.held;
    slot.held = 0;
    slot.member = SIZE_MAX;
    --inFlight_;
    slotFree_.notify_one();
}

// Gives the next member's data to the sink in order and returns an empty reason on success. Chunks
// reach the sink before the length and CRC are known, so a reason at the end also condemns what
// was already written. Call it or Skip once per member, from one thread: consumed_ is read here
// without the lock, and past the last member the wait would not end.
QString InflateAhead::Read(const std::function<bool(const char*, size_t)>& sink) {
    const size_t k = consumed_;
    Slot& slot = slots_[k % Window];
    std::unique_lock lock(mutex_);
    QString reason;
    for (;;) {
        // The slot may still belong to the member Window places earlier while its worker winds up,
        // so its number is compared first. Remaining chunks are taken before done counts.
        ready_.wait(lock, [&] { return slot.member == k && (!slot.chunks.empty() || slot.done); });
        if (slot.chunks.empty()) {
            reason = slot.reason;
            break;
        }
        Chunk chunk = std::move(slot.chunks.front());
        slot.chunks.pop_front();
        // The budget is given back before the sink runs, so the worker can inflate more while this
        // chunk is being written.
        slot.held -= chunk.size;
        held_ -= chunk.size;
        slot.room.notify_one();
        lock.unlock();
        const bool written = sink(chunk.data.get(), chunk.size);
        lock.lock();
        if (spare_.size() < Window)
            spare_.push_back(std::move(chunk));
        if (!written) {
            reason = "write failed";
            break;
        }
    }
    slot.abandoned = true;
    if (slot.done)
        Release(slot);
    else
        slot.room.notify_one();
    // Still under the lock, because workers compare their member with consumed_ to decide whether
    // to wake the reader.
    ++consumed_;
    return reason;
}

void InflateAhead::Skip() {
    // Refusing the first chunk abandons the member, which makes its worker stop at its next Hand.
    // The resulting reason is dropped.
    Read([](const char*, size_t) { return false; });
}

UnpackAhead::UnpackAhead(ZipArchive& archive, std::vector<const Member*> members,
                         std::string folder)
    : archive_(archive), members_(std::move(members)), folder_(std::move(folder)) {
    archive_.LetMappedPagesGo();
    dos::host::KnowUmask();
    // Both lists get their full size before a worker starts, so workers store results by index
    // without resizing.
    made_.resize(members_.size());
    ready_.assign(members_.size(), false);
    const size_t cores = std::max(2u, std::thread::hardware_concurrency()) - 1;
    const size_t workers = std::min({InflateAhead::Window, cores, members_.size()});
    for (size_t i = 0; i < workers; ++i)
        workers_.emplace_back([this] { Work(); });
}

UnpackAhead::~UnpackAhead() {
    Stop();
}

bool UnpackAhead::TakesUnnamedFiles(const std::string& folder) {
    // Tries the same kind of file that Unpack makes and drops it at once, so a caller can learn
    // beforehand whether the folder allows it.
    return dos::host::PendingFile(dos::host::Join(folder, ".unpacked"), 0666, true).error() == 0;
}

// A worker notices stop_ between members, so this can last as long as the members in progress. A
// second call finds no workers and does nothing more, which lets the destructor follow an explicit
// Stop.
void UnpackAhead::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : workers_)
        t.join();
    workers_.clear();
    made_.clear(); // the unnamed files go with their descriptors
}

bool UnpackAhead::Room() const {
    // The budget is tested before the next member's size is added, so one member may overshoot it:
    // with a budget of 100 and 90 ahead, a member of 50 still starts, and the next waits at 140.
    return next_ == turn_ || (next_ - turn_ < Window && bytesAhead_ < Budget);
}

void UnpackAhead::Work() {
    zip* za = archive_.OpenReader();
    std::vector<char> buffer(ReadBufferSize);
    std::unique_lock lock(mutex_);
    for (;;) {
        room_.wait(lock, [&] { return stop_ || next_ >= members_.size() || Room(); });
        if (stop_ || next_ >= members_.size())
            break;
        const size_t k = next_++;
        bytesAhead_ += members_[k]->size;
        mostAhead_ = std::max(mostAhead_, next_ - turn_);
        lock.unlock();
        Unpacked unpacked = za ? Unpack(za, *members_[k], buffer) : Unpacked();
        lock.lock();
        if (stop_)
            break;
        made_[k] = std::move(unpacked);
        ready_[k] = true;
        if (k == turn_)
            taken_.notify_one();
    }
    lock.unlock();
    if (za)
        zip_discard(za);
}

// A failure of the disk (no room, no unnamed file) leaves the member to be
// made at its turn; damaged data are the member's own and fail it.
UnpackAhead::Unpacked UnpackAhead::Unpack(zip* za, const Member& member,
                                          std::vector<char>& buffer) const {
    auto file =
        std::make_unique<dos::host::PendingFile>(dos::host::Join(folder_, ".unpacked"), 0666, true);
    if (file->error() != 0)
        return {};
    QString reason = ReadMember(
        za, member, [&](uint64_t) { return std::pair(buffer.data(), buffer.size()); },
        [&](size_t n) { return file->Write(buffer.data(), n) == 0; });
    // Asked before the reason, because a failed write also makes ReadMember return one, and a full
    // disk must not pass for damaged data. An empty result means not made; a reason without a file
    // means the member failed.
    if (file->error() != 0)
        return {};
    if (!reason.isEmpty())
        return {nullptr, std::move(reason)};
    // 0 stands for no recorded time. The time is set after the last write, since writing would
    // change it again.
    if (member.mtime != 0) {
        const struct timespec times[2] = {{member.mtime, 0}, {member.mtime, 0}};
        ::futimens(file->fd(), times);
    }
    return {std::move(file), {}};
}

// Hands out results in member order, waiting for the one whose turn it is. Call it once for every
// member, even one not wanted, or later results go to the wrong member. The wait does not look at
// stop_, so Stop must not run during it.
UnpackAhead::Unpacked UnpackAhead::Take() {
    std::unique_lock lock(mutex_);
    if (stop_ || turn_ >= members_.size() || workers_.empty())
        return {};
    const size_t k = turn_;
    taken_.wait(lock, [&] { return ready_[k]; });
    Unpacked unpacked = std::move(made_[k]);
    ++turn_;
    bytesAhead_ -= members_[k]->size;
    // Taking one large member can make room for several small ones, so all workers are woken.
    room_.notify_all();
    return unpacked;
}

} // namespace unzip
