// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/image/CueImage.h"
#include "platform/image/CdImages.h"
#include "platform/image/IsoImage.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace image {
namespace {

constexpr qint64 kCooked = 2048;
constexpr qint64 kRaw = 2352;
constexpr qint64 kLargestCueSheet = 64 * 1024;
constexpr qint64 kSectorsAtOnce = 32;
constexpr qint64 kPregap = 150; // a data track's first sector is at 00:02:00
constexpr uchar kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

using EdcTables = std::array<std::array<quint32, 256>, 8>;

// tables[0] is the usual byte-at-a-time table of the reflected CRC. tables[t][i] is the effect of
// byte i followed by t zero bytes, built from the table before it, which lets CdEdc take eight
// bytes in one step.
EdcTables MakeEdcTables() {
    EdcTables tables{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 r = i;
        for (int bit = 0; bit < 8; ++bit)
            r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0u);
        tables[0][i] = r;
    }
    for (int t = 1; t < 8; ++t)
        for (int i = 0; i < 256; ++i)
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    return tables;
}

// The last byte is widened to unsigned before its shift, since a value of 0x80 or more would not
// fit a signed int.
quint32 Le32(const uchar* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24;
}

// Two decimal digits in one byte, as sector headers store them: 59 becomes 0x59.
uchar Bcd(int value) {
    return uchar(value / 10 << 4 | value % 10);
}

QString ModeName(TrackMode mode) {
    switch (mode) {
    case TrackMode::Mode1Raw:
        return QStringLiteral(" in raw Mode 1 sectors");
    case TrackMode::Mode2Raw:
        return QStringLiteral(" in raw Mode 2 sectors");
    case TrackMode::Mode1Cooked:
        return QString();
    }
    return QString();
}

// The user data of a raw image's sectors, each sector's sync, address, mode
// and EDC checked before its bytes are given out.
class RawSectors : public SectorSource {
  public:
    // Takes ownership of fd, which the destructor closes. The bytes are cut down to whole sectors,
    // and a start past the end of the file gives zero sectors rather than a negative count.
    RawSectors(int fd, qint64 bytes, QString name, QString dataFile, TrackMode mode, qint64 start)
        : fd_(fd), name_(std::move(name)), data_(std::move(dataFile)), mode_(mode), start_(start) {
        const qint64 stride = mode == TrackMode::Mode1Cooked ? kCooked : kRaw;
        sectors_ = std::max<qint64>(0, bytes / stride - start);
    }
    ~RawSectors() override { ::close(fd_); }
    qint64 Sectors() const override { return sectors_; }
    QString Name() const override { return name_; }
    QString Layout() const override { return ModeName(mode_); }

    // Offsets count user data bytes from the track's start, as if the sectors were 2048 bytes with
    // nothing between them. On failure the buffer may already hold the data of earlier sectors.
    bool ReadAt(qint64 offset, char* buffer, qint64 length, QString* error) override {
        // The length is compared with what remains after offset, not added to it, so a huge length
        // cannot overflow the sum.
        if (offset < 0 || length < 0 || offset > sectors_ * kCooked ||
            length > sectors_ * kCooked - offset) {
            *error = QStringLiteral("the image %1 ends before the data").arg(name_);
            return false;
        }
        // Cooked sectors hold nothing but user data, so there is nothing to check and the bytes
        // are read straight into the caller's buffer.
        if (mode_ == TrackMode::Mode1Cooked)
            return Pread(buffer, length, start_ * kCooked + offset, error);
        // One scratch buffer per thread, kept between calls to save allocating some 73 KB for each
        // read.
        thread_local std::vector<char> raw;
        raw.resize(kSectorsAtOnce * kRaw);
        while (length > 0) {
            // The sectors that the remaining range touches, at most 32 at a time. Offset 3000 with
            // length 2000 touches sectors 1 and 2: 1096 bytes come from position 952 of sector 1,
            // then 904 from the start of sector 2.
            const qint64 first = offset / kCooked;
            const qint64 last = (offset + length - 1) / kCooked;
            const qint64 count = std::min(last - first + 1, kSectorsAtOnce);
            if (!Pread(raw.data(), count * kRaw, (start_ + first) * kRaw, error))
                return false;
            for (qint64 i = 0; i < count; ++i) {
                const char* sector = raw.data() + i * kRaw;
                const QString why = Check(reinterpret_cast<const uchar*>(sector), first + i);
                if (!why.isEmpty()) {
                    *error = QStringLiteral("sector %1 of the image %2 %3")
                                 .arg(first + i)
                                 .arg(data_, why);
                    return false;
                }
                // Just the first sector of a batch can start in its middle; after it, offset lies
                // on a sector boundary.
                const qint64 within = i == 0 ? offset % kCooked : 0;
                const qint64 take = std::min(kCooked - within, length);
                std::memcpy(buffer, sector + DataOffset() + within, size_t(take));
                buffer += take;
                offset += take;
                length -= take;
            }
        }
        return true;
    }

  private:
    qint64 DataOffset() const { return mode_ == TrackMode::Mode2Raw ? 24 : 16; }

    // Returns an empty string for a sound sector, else the end of the sentence that ReadAt puts
    // after the sector's number and the image's name.
    QString Check(const uchar* s, qint64 sector) const {
        if (std::memcmp(s, kSync, sizeof kSync) != 0)
            return QStringLiteral("has no sync pattern");
        const qint64 address = sector + kPregap;
        // The address is minutes, seconds and frames in BCD, with 75 frames to a second and 4500
        // to a minute. Address 166 is 0 minutes, 2 seconds and 16 frames, so the header holds 0x00
        // 0x02 0x16.
        if (s[12] != Bcd(int(address / 4500)) || s[13] != Bcd(int(address / 75 % 60)) ||
            s[14] != Bcd(int(address % 75)))
            return QStringLiteral("holds the address of another sector");
        if (mode_ == TrackMode::Mode1Raw) {
            if (s[15] != 1)
                return QStringLiteral("is not a Mode 1 sector");
            // In Mode 1 the EDC covers everything before it: 12 sync, 4 header and 2048 data
            // bytes, which is 2064.
            if (CdEdc(reinterpret_cast<const char*>(s), 2064) != Le32(s + 2064))
                return QStringLiteral("fails its checksum (EDC)");
            return {};
        }
        if (s[15] != 2)
            return QStringLiteral("is not a Mode 2 sector");
        // The 4-byte subheader is stored twice in a row; where the copies differ, the form bit
        // read next could not be relied on.
        if (std::memcmp(s + 16, s + 20, 4) != 0)
            return QStringLiteral("has an unsound subheader");
        // Tested before the EDC because a Form 2 sector is laid out differently, so the Form 1 sum
        // below would not fit it.
        if (s[18] & 0x20)
            return QStringLiteral("is a Mode 2 Form 2 sector, which holds no file data");
        // In Mode 2 Form 1 the EDC leaves out sync and header: it covers the 8 subheader and 2048
        // data bytes from 16 on, and lies right behind them at 2072.
        if (CdEdc(reinterpret_cast<const char*>(s + 16), 2056) != Le32(s + 2072))
            return QStringLiteral("fails its checksum (EDC)");
        return {};
    }

    // Reads exactly length bytes or fails. pread may return fewer than asked, so the loop goes on
    // from where it stopped; an interrupted call is repeated, and 0 means the file has ended too
    // soon. The file position is neither used nor moved.
    bool Pread(char* buffer, qint64 length, qint64 at, QString* error) const {
        while (length > 0) {
            const ssize_t got = ::pread(fd_, buffer, size_t(length), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                *error = got < 0 ? QStringLiteral("the image %1 cannot be read: %2")
                                       .arg(data_, QString::fromLocal8Bit(std::strerror(errno)))
                                 : QStringLiteral("the image %1 ends before the data").arg(data_);
                return false;
            }
            buffer += got;
            at += got;
            length -= got;
        }
        return true;
    }

    int fd_;
    // name_ is the image as the caller opened it, perhaps a cue sheet; data_ is the file the
    // sectors are read from, which the messages about damage name.
    QString name_, data_;
    TrackMode mode_;
    qint64 start_;
    // Counted from start_, not from the beginning of the file.
    qint64 sectors_ = 0;
};

// A cue sheet line's words; a quoted word may hold spaces.
QList<QByteArray> Words(const QByteArray& line) {
    // FILE "My Disc.bin" BINARY gives three words, the second without its quotes. A quote that is
    // never closed runs to the end of the line, and an empty pair of quotes gives an empty word.
    QList<QByteArray> words;
    qsizetype at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at == line.size())
            break;
        if (line[at] == '"') {
            const qsizetype end = line.indexOf('"', at + 1);
            const qsizetype stop = end < 0 ? line.size() : end;
            words.append(line.mid(at + 1, stop - at - 1));
            at = stop + 1;
        } else {
            qsizetype end = at;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t')
                ++end;
            words.append(line.mid(at, end - at));
            at = end;
        }
    }
    return words;
}

// Turns mm:ss:ff into a count of sectors: 00:02:16 is (0 * 60 + 2) * 75 + 16 = 166. Seconds end at
// 59 and frames at 74, while minutes have no upper limit. On failure frames is left as it was.
bool ParseTime(const QByteArray& text, qint64& frames) {
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 3)
        return false;
    bool ok[3];
    const int m = parts[0].toInt(&ok[0]), s = parts[1].toInt(&ok[1]), f = parts[2].toInt(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2] || m < 0 || s < 0 || s > 59 || f < 0 || f > 74)
        return false;
    frames = (qint64(m) * 60 + s) * 75 + f;
    return true;
}

// A name of a file in the sheet's own folder: no folder, no drive, no control bytes.
bool IsPlainFileName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    // Both kinds of slash and the colon are refused on every system, so a name from a sheet cannot
    // lead out of the sheet's folder.
    for (QChar c : name)
        if (c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':')
            return false;
    return true;
}

// Always false, so that a parser can set its reason and return in one statement.
bool Fail(QString* reason, const QString& why) {
    if (reason)
        *reason = why;
    return false;
}

// The name is what the volume and the messages call the image; dataFile is what is opened. They
// differ when a cue sheet leads to the data.
std::unique_ptr<Volume> OpenRaw(const QString& dataFile, const QString& name, TrackMode mode,
                                qint64 start, QString* error) {
    const int fd = ::open(QFile::encodeName(dataFile).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int why = errno;
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = QStringLiteral("%1: the image %2 cannot be opened: %3")
                         .arg(name, dataFile,
                              fd >= 0 && why == 0 ? QStringLiteral("not a file")
                                                  : QString::fromLocal8Bit(std::strerror(why)));
        return nullptr;
    }
    // From here the source owns the descriptor, so no path below closes it: it is closed when the
    // last shared pointer to the source goes.
    auto source = std::make_shared<RawSectors>(fd, qint64(st.st_size), name, dataFile, mode, start);
    return OpenIsoVolume(std::move(source), error);
}

// The data file beside the sheet: its own name, or the one name in the folder
// that differs from it only in case (sheets made on DOS and Windows).
QString Beside(const QString& sheet, const QString& name) {
    const QDir folder = QFileInfo(sheet).dir();
    // The exact name wins, so the search regardless of case runs just when no such entry exists.
    if (folder.exists(name))
        return folder.filePath(name);
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    // With no match the path is built all the same, so that opening it fails in OpenRaw with a
    // message that names the expected file.
    return folder.filePath(name);
}

} // namespace

quint32 CdEdc(const char* data, qint64 length) {
    // Built on the first call and shared by later ones.
    static const EdcTables tables = MakeEdcTables();
    const auto* p = reinterpret_cast<const uchar*>(data);
    quint32 edc = 0;
    for (; length >= 8; length -= 8, p += 8) {
        // The running value is 32 bits wide, so it is mixed into the first four bytes alone. The
        // first byte has seven more behind it in the step and so goes through tables[7], the last
        // through tables[0].
        const quint32 low = edc ^ Le32(p);
        const quint32 high = Le32(p + 4);
        edc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
              tables[4][low >> 24] ^ tables[3][high & 0xFF] ^ tables[2][(high >> 8) & 0xFF] ^
              tables[1][(high >> 16) & 0xFF] ^ tables[0][high >> 24];
    }
    // The bytes left over when the length is no multiple of eight. The lengths used by RawSectors,
    // 2064 and 2056, leave none.
    for (; length > 0; --length, ++p)
        edc = (edc >> 8) ^ tables[0][(edc ^ *p) & 0xFF];
    return edc;
}

// Goes through the lines keeping the current file and whether the current track holds data; the
// first INDEX 01 in such a track settles the result. Commands it doesn't know, such as REM or
// TITLE, are passed over. On failure sheet.mode may already have changed.
bool ParseCueSheet(const QByteArray& text, CueSheet& sheet, QString* reason) {
    QByteArray body = text;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QString file;
    bool inDataTrack = false, found = false;
    for (const QByteArray& rawLine : body.split('\n')) {
        const QList<QByteArray> words = Words(rawLine.trimmed());
        if (words.isEmpty())
            continue;
        const QByteArray command = words[0].toUpper();
        if (command == "FILE") {
            // Once the track is found, the next FILE or TRACK ends the search; reading on would
            // let a later track overwrite the mode.
            if (found)
                break;
            if (words.size() < 3)
                return Fail(reason, QStringLiteral("a FILE line names no file and type"));
            file = QString::fromUtf8(words[1]);
            if (words[2].toUpper() != "BINARY")
                return Fail(reason, QStringLiteral("the file \"%1\" is not BINARY").arg(file));
            if (!IsPlainFileName(file))
                return Fail(
                    reason,
                    QStringLiteral("it names \"%1\", which is not a file beside it").arg(file));
        } else if (command == "TRACK") {
            if (found)
                break;
            if (file.isEmpty())
                return Fail(reason, QStringLiteral("a TRACK comes before any FILE"));
            const QByteArray mode = words.value(2).toUpper();
            // Set first and taken back for an unlisted mode such as AUDIO, so that the INDEX lines
            // of that track are passed over.
            inDataTrack = true;
            if (mode == "MODE1/2352")
                sheet.mode = TrackMode::Mode1Raw;
            else if (mode == "MODE2/2352")
                sheet.mode = TrackMode::Mode2Raw;
            else if (mode == "MODE1/2048")
                sheet.mode = TrackMode::Mode1Cooked;
            else
                inDataTrack = false;
        } else if (command == "INDEX" && inDataTrack && words.value(1).toInt() == 1) {
            // INDEX 00, the gap before a track, never gets here; INDEX 01 is where the track's own
            // data start.
            qint64 frames = 0;
            if (!ParseTime(words.value(2), frames))
                return Fail(reason, QStringLiteral("an INDEX holds no time \"mm:ss:ff\""));
            sheet.file = file;
            sheet.startSector = frames;
            found = true;
        }
    }
    if (!found)
        return Fail(reason, QStringLiteral("it names no data track (MODE1/2352, MODE2/2352 or "
                                           "MODE1/2048) with an INDEX 01"));
    return true;
}

// Takes either a raw image or a cue sheet and tells them apart by content, not by the file's
// ending.
std::unique_ptr<Volume> OpenCueImage(const QString& file, const OpenOptions&, QString* error) {
    QFile sheetFile(file);
    if (!sheetFile.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: the image cannot be opened: %2")
                         .arg(file, sheetFile.errorString());
        return nullptr;
    }
    const QByteArray head = sheetFile.read(kCdProbeBytes);
    // The raw check comes before the size limit, since a real image is far larger than any sheet.
    // It has also made sure that head has a byte 15, which holds the mode.
    if (LooksLikeRawCd(head))
        return OpenRaw(file, file, head[15] == 2 ? TrackMode::Mode2Raw : TrackMode::Mode1Raw, 0,
                       error);
    // The limit equals the number of bytes read above, so a sheet that passes is in head as a
    // whole.
    if (sheetFile.size() > kLargestCueSheet) {
        if (error)
            *error = QStringLiteral("%1: too large to be a cue sheet").arg(file);
        return nullptr;
    }
    CueSheet sheet;
    QString reason;
    if (!ParseCueSheet(head, sheet, &reason)) {
        if (error)
            *error = QStringLiteral("%1: the cue sheet cannot be used: %2").arg(file, reason);
        return nullptr;
    }
    return OpenRaw(Beside(file, sheet.file), file, sheet.mode, sheet.startSector, error);
}

} // namespace image
