// SPDX-License-Identifier: GPL-3.0-or-later
// The physical floor of a crash-safe copy of a folder tree, the third column of
// bench/install_compare.py: only what a copy that never leaves a cut-off file
// needs, with nothing of an installer around it. Per file: open the source, an
// unnamed file (O_TMPFILE) in the target folder, copy_file_range, the source's
// times, linkat to give it its name. With -j N, N workers open, copy and stamp
// the unnamed files while the main thread links them in the walk's order, so
// no name appears ahead of the ones before it.
//
// Usage: bench_copy_floor [-j N] SOURCE TARGET   (TARGET is made when missing)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Job {
    std::string source;
    std::string target;
    int fd = -1;   // the unnamed file, once copied
    int error = 0; // errno of the step that failed
};

[[noreturn]] void Fail(const std::string& what, int error) {
    std::fprintf(stderr, "bench_copy_floor: %s: %s\n", what.c_str(), std::strerror(error));
    std::exit(1);
}

// Folders are made as the walk meets them (on the main thread, before any of
// their files is queued); files are listed in the folder's own order.
void Walk(const std::string& source, const std::string& target, std::vector<Job>& jobs) {
    if (::mkdir(target.c_str(), 0777) != 0 && errno != EEXIST)
        Fail(target, errno);
    DIR* dir = ::opendir(source.c_str());
    if (!dir)
        Fail(source, errno);
    std::vector<std::string> folders;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (e->d_type == DT_DIR)
            folders.push_back(name);
        else if (e->d_type == DT_REG)
            jobs.push_back({source + "/" + name, target + "/" + name});
    }
    ::closedir(dir);
    for (const std::string& name : folders)
        Walk(source + "/" + name, target + "/" + name, jobs);
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

void CopyUnnamed(Job& job) {
    const int in = ::open(job.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        job.error = errno;
        return;
    }
    struct stat st;
    ::fstat(in, &st);
    const int out =
        ::open(FolderOf(job.target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        job.error = errno;
        ::close(in);
        return;
    }
    for (off_t left = st.st_size; left > 0;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
        if (n <= 0) {
            job.error = n < 0 ? errno : EIO;
            break;
        }
        left -= n;
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (job.error == 0 && ::futimens(out, times) != 0)
        job.error = errno;
    ::close(in);
    if (job.error != 0)
        ::close(out);
    else
        job.fd = out;
}

void Link(Job& job) {
    if (job.error != 0)
        Fail(job.source, job.error);
    const std::string self = "/proc/self/fd/" + std::to_string(job.fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, job.target.c_str(), AT_SYMLINK_FOLLOW) != 0)
        Fail(job.target, errno);
    ::close(job.fd);
}

// Workers take the next job; at most `ahead` files wait unlinked, which keeps
// the open descriptors bounded as the installer's own copy does. Waiting is on
// atomics, so a worker or the linking thread is woken only when it waits.
void CopyInOrder(std::vector<Job>& jobs, int workers) {
    const size_t ahead = 64;
    std::atomic<size_t> next{0}, linked{0};
    std::vector<std::atomic<bool>> done(jobs.size());
    auto work = [&] {
        for (;;) {
            const size_t mine = next.fetch_add(1);
            if (mine >= jobs.size())
                return;
            for (size_t seen = linked.load(); mine >= seen + ahead; seen = linked.load())
                linked.wait(seen);
            CopyUnnamed(jobs[mine]);
            done[mine].store(true);
            done[mine].notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back(work);
    for (size_t i = 0; i < jobs.size(); ++i) {
        done[i].wait(false);
        Link(jobs[i]);
        linked.store(i + 1);
        linked.notify_all();
    }
    for (std::thread& t : threads)
        t.join();
}

} // namespace

int main(int argc, char** argv) {
    int workers = 1;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "-j") == 0) {
        workers = std::atoi(argv[arg + 1]);
        arg += 2;
    }
    if (argc - arg != 2 || workers < 1) {
        std::fprintf(stderr, "usage: bench_copy_floor [-j N] SOURCE TARGET\n");
        return 2;
    }
    std::vector<Job> jobs;
    Walk(argv[arg], argv[arg + 1], jobs);
    if (workers == 1) {
        for (Job& job : jobs) {
            CopyUnnamed(job);
            Link(job);
        }
    } else {
        CopyInOrder(jobs, workers);
    }
    return 0;
}
