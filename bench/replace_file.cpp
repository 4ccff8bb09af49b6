// SPDX-License-Identifier: GPL-3.0-or-later
// How an existing file is best replaced whole: the DOS layer's way (an unnamed
// file exchanged with the target) beside a rename over the target, which makes
// ext4 flush the new file's data inside the rename, an unlink followed by a
// link, and a rename to a name that does not exist yet, all in one run.
//
// FOLDER (default: a temporary folder below /tmp) should lie on the file system
// in question; a loop-mounted ext4 image of its own (losetup --direct-io=on)
// keeps other writers out of the figures. Between the forms every dirty page is
// written out (sync), so each starts alike. "written" is what the ext4 file
// system sent to its device while the form ran (session_write_kbytes): the data
// flushed on the way rather than left for writeback. Each form runs ROUNDS
// times, interleaved with the others; the medians are shown.
//
//   bench_replace_file [FOLDER [FILES [KB [ROUNDS]]]]
#include "platform/dos/HostFs.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The ext4 figure of the device that holds folder; -1 where there is none.
long WrittenKb(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return -1;
    char link[64], target[512];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(st.st_dev), minor(st.st_dev));
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return -1;
    target[n] = '\0';
    const std::string device = dos::host::NameOf(target);
    FILE* f = std::fopen(("/sys/fs/ext4/" + device + "/session_write_kbytes").c_str(), "r");
    long kb = -1;
    if (f) {
        if (std::fscanf(f, "%ld", &kb) != 1)
            kb = -1;
        std::fclose(f);
    }
    return kb;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void WriteFile(int fd, const std::vector<char>& data) {
    if (!dos::host::WriteAll(fd, data.data(), data.size()))
        std::perror("write");
}

std::string Target(const std::string& folder, int i) {
    return folder + "/F" + std::to_string(i) + ".DAT";
}

void RenameOver(const std::string& target, const std::vector<char>& data) {
    const std::string temp = target + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    WriteFile(fd, data);
    ::close(fd);
    if (::rename(temp.c_str(), target.c_str()) != 0)
        std::perror("rename");
}

void PendingFileExchange(const std::string& target, const std::vector<char>& data) {
    dos::host::PendingFile file(target, 0644);
    file.Write(data.data(), data.size());
    if (file.PutInPlace() != 0)
        std::fprintf(stderr, "PutInPlace failed\n");
}

void UnlinkThenLink(const std::string& target, const std::vector<char>& data) {
    const std::string folder = dos::host::ParentOf(target);
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    WriteFile(fd, data);
    ::unlink(target.c_str());
    if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) != 0)
        std::perror("linkat");
    ::close(fd);
}

struct Form {
    const char* name;
    std::function<void(const std::string&, const std::vector<char>&)> replace;
    bool targetsExist = true;
    std::vector<double> us, kb;
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir scratch((argc > 1 ? QString(argv[1]) : QDir::tempPath()) + "/replace-XXXXXX");
    const std::string folder = scratch.path().toStdString();
    const int files = argc > 2 ? std::atoi(argv[2]) : 2000;
    const size_t kb = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 16;
    const std::vector<char> data(kb * 1024, 'n');
    const std::vector<char> old(kb * 1024, 'o');
    struct statfs fs;
    ::statfs(folder.c_str(), &fs);
    std::printf("folder %s (file system magic 0x%lx%s), %d files of %zu KB\n", folder.c_str(),
                static_cast<unsigned long>(fs.f_type), fs.f_type == 0xEF53 ? ", ext4" : "", files,
                kb);

    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    Form forms[] = {
        {"rename over the target (baseline)", RenameOver},
        {"exchange, then unlink (PendingFile)", PendingFileExchange},
        {"unlink, then link the unnamed file", UnlinkThenLink},
        {"rename to a name not there (no target)", RenameOver, false},
    };
    for (int round = 0; round < rounds; ++round)
        for (Form& form : forms) {
            for (int i = 0; i < files; ++i) {
                if (!form.targetsExist) {
                    ::unlink(Target(folder, i).c_str());
                    continue;
                }
                const int fd =
                    ::open(Target(folder, i).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                WriteFile(fd, old);
                ::close(fd);
            }
            ::sync();
            const long before = WrittenKb(folder);
            const auto start = Clock::now();
            for (int i = 0; i < files; ++i)
                form.replace(Target(folder, i), data);
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count() / files;
            const long after = WrittenKb(folder);
            form.us.push_back(us);
            form.kb.push_back(before < 0 ? -1.0 : static_cast<double>(after - before));
            ::sync();
        }
    const double baseline = Median(forms[0].us);
    for (const Form& form : forms)
        std::printf("%-40s %8.1f us a file  ratio %.2f  written %8.0f kB\n", form.name,
                    Median(form.us), Median(form.us) / baseline, Median(form.kb));
    return 0;
}
