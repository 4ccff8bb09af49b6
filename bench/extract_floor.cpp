// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of unpacking zip archives: every member of the archives given,
// held in memory whole, inflated on N threads at once with zlib or libdeflate
// (whole-buffer), its CRC checked, and with --out written into a file of its
// own below DIR (one flat folder, plain open/write/close). Nothing of the
// installer; only the time of that parallel part is measured (the archives are
// read into memory first). Usage:
//   bench_extract_floor [--inflater zlib|libdeflate] [--threads N] [--out DIR] ARCHIVE...
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#if __has_include(<libdeflate.h>)
#include <libdeflate.h>
#define HAVE_LIBDEFLATE 1
#endif

namespace {

// The compressed bytes are not owned: data points into the archive's buffer in memory, which has
// to stay alive and unmoved until the workers are done.
struct Task {
    const unsigned char* data = nullptr; // compressed (or stored) bytes
    size_t compressed = 0, size = 0;
    uint32_t crc = 0;
    int method = 0;
    std::string name;
};

uint32_t U16(const unsigned char* p) {
    return p[0] | p[1] << 8;
}
// Little-endian, as zip stores its numbers: the bytes 50 4b 05 06 give 0x06054b50. The top byte is
// made unsigned first, because shifting a value of 0x80 or more by 24 would run into the sign bit
// of an int.
uint32_t U32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

bool ReadWhole(const char* path, std::vector<unsigned char>& bytes) {
    const int fd = ::open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    // One read may return less than was asked for, so it repeats until the buffer is full. A file
    // that ends early leaves got short, and the result is false.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    return got == bytes.size();
}

// The members through the central directory (no zip64: the bench's archives need none).
bool Members(const std::vector<unsigned char>& zip, int archive, std::vector<Task>& tasks) {
    // The end record takes at least 22 bytes; without this test the subtraction below would wrap
    // around for a shorter file.
    if (zip.size() < 22)
        return false;
    size_t eocd = zip.size() - 22;
    // The end record may be followed by a comment, so its signature is sought backwards. In a file
    // of 100 bytes it starts at 78 without a comment and at 68 with one of 10 bytes.
    while (eocd > 0 && U32(&zip[eocd]) != 0x06054b50)
        --eocd;
    if (U32(&zip[eocd]) != 0x06054b50)
        return false;
    const uint32_t count = U16(&zip[eocd + 10]);
    size_t at = U32(&zip[eocd + 16]);
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 46 > zip.size() || U32(&zip[at]) != 0x02014b50)
            return false;
        const unsigned char* c = &zip[at];
        Task t;
        t.method = int(U16(c + 10));
        t.crc = U32(c + 16);
        t.compressed = U32(c + 20);
        t.size = U32(c + 24);
        const size_t nameLength = U16(c + 28), extra = U16(c + 30), comment = U16(c + 32);
        const size_t local = U32(c + 42);
        const bool folder = nameLength > 0 && c[46 + nameLength - 1] == '/';
        // Moves on before the folder test, so that its continue already stands at the next header.
        // A name of 8 bytes without extra field or comment makes a step of 54.
        at += 46 + nameLength + extra + comment;
        if (folder)
            continue;
        if (local + 30 > zip.size())
            return false;
        const unsigned char* l = &zip[local];
        // The local header has name and extra lengths of its own, and the extra field may differ
        // from the central one, so the start of the data is worked out from here. Sizes and CRC
        // come from the central entry.
        t.data = l + 30 + U16(l + 26) + U16(l + 28);
        // Archive and entry number make a flat name that is unique across all archives, such as
        // "0-3". Skipped folders still use up a number, so gaps are normal.
        t.name = std::to_string(archive) + "-" + std::to_string(i);
        tasks.push_back(std::move(t));
    }
    return true;
}

bool InflateZlib(const Task& t, unsigned char* out) {
    z_stream z{};
    // Negative window bits select raw deflate: zip members carry no zlib header or trailer.
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = const_cast<unsigned char*>(t.data);
    z.avail_in = uInt(t.compressed);
    z.next_out = out;
    z.avail_out = uInt(t.size);
    // Input and output are both whole, so a single call has to reach the end of the stream. A
    // member that unpacks to more or less than its stated size fails the test below.
    const int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return r == Z_STREAM_END && z.total_out == t.size;
}

} // namespace

int main(int argc, char** argv) {
    std::string inflater = "zlib", out;
    // hardware_concurrency may return 0 when the number is not known.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<const char*> archives;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--inflater") && i + 1 < argc)
            inflater = argv[++i];
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = unsigned(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else
            archives.push_back(argv[i]);
    }
#ifndef HAVE_LIBDEFLATE
    if (inflater == "libdeflate") {
        std::fprintf(stderr, "built without libdeflate\n");
        return 77;
    }
#endif
    // Sized once, before any task is made, since the tasks point into these buffers.
    std::vector<std::vector<unsigned char>> held(archives.size());
    std::vector<Task> tasks;
    for (size_t i = 0; i < archives.size(); ++i)
        if (!ReadWhole(archives[i], held[i]) || !Members(held[i], int(i), tasks)) {
            std::fprintf(stderr, "%s: cannot read\n", archives[i]);
            return 2;
        }
    if (!out.empty())
        ::mkdir(out.c_str(), 0755);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<uint64_t> bytes{0};
    // The clock starts with the archives already in memory, but before the threads are created, so
    // their start-up is part of the time.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < threads; ++w)
        pool.emplace_back([&] {
            // Each worker keeps its own buffer, and its own decompressor where there is one, so
            // the workers share only the atomics and the read-only tasks.
            std::vector<unsigned char> buffer;
#ifdef HAVE_LIBDEFLATE
            libdeflate_decompressor* d = libdeflate_alloc_decompressor();
#endif
            // The atomic increment hands every index to exactly one worker without a lock; an
            // index past the end finishes the thread.
            for (size_t k; (k = next++) < tasks.size();) {
                const Task& t = tasks[k];
                // At least one byte, so that an empty member still has a valid output pointer.
                buffer.resize(std::max<size_t>(t.size, 1));
                bool ok = true;
                if (t.method == 0) {
                    std::memcpy(buffer.data(), t.data, t.size);
                } else if (inflater == "zlib") {
                    ok = InflateZlib(t, buffer.data());
                } else {
#ifdef HAVE_LIBDEFLATE
                    size_t got = 0;
                    ok = libdeflate_deflate_decompress(d, t.data, t.compressed, buffer.data(),
                                                       t.size, &got) == LIBDEFLATE_SUCCESS &&
                         got == t.size;
#endif
                }
#ifdef HAVE_LIBDEFLATE
                if (inflater != "zlib")
                    ok = ok && libdeflate_crc32(0, buffer.data(), t.size) == t.crc;
                else
#endif
                    ok = ok && crc32(0, buffer.data(), uInt(t.size)) == t.crc;
                if (ok && !out.empty()) {
                    const int fd = ::open((out + "/" + t.name).c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    ok = fd >= 0 && ::write(fd, buffer.data(), t.size) == ssize_t(t.size);
                    if (fd >= 0)
                        ::close(fd);
                }
                // A bad member only sets the flag and the others still run. Its size is added to
                // the total all the same.
                if (!ok)
                    failed = true;
                bytes += t.size;
            }
#ifdef HAVE_LIBDEFLATE
            libdeflate_free_decompressor(d);
#endif
        });
    // The threads are joined before the clock is read, so the time covers the slowest worker, and
    // the flag and the byte total are final.
    for (std::thread& t : pool)
        t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s, %u threads%s: %zu members, %.1f MB in %.3f s\n", inflater.c_str(), threads,
                out.empty() ? "" : ", written", tasks.size(), double(bytes) / 1e6, seconds);
    return failed ? 1 : 0;
}
