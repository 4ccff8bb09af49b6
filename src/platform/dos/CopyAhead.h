#pragma once
// Copies made ahead on worker threads, for files a caller is about to copy one
// after the other from one folder into one target folder: each worker opens a
// source, copies it into an unnamed file in the target folder and stamps it.
// Nothing gets a name here; the copy that comes to a file's turn (FileCopy, on
// the caller's thread) takes the prepared file and only puts it in place, after
// the checks it makes for every copy. What is not taken is discarded.
#include "platform/dos/HostFs.h"
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dos {

class CopyAhead {
  public:
    // At most Window files wait unnamed, holding at most Budget bytes between
    // them (a file larger than that waits alone).
    static constexpr size_t Window = 64;
    static constexpr int64_t Budget = 16 << 20;
    static constexpr size_t MostWorkers = 4;

    // afterData, where given, is called on the worker with each source once its
    // data are written (see host::CopyReplacing).
    // prepare, where given, makes each copy in place of host::PrepareCopy (a
    // copy out of a disk image).
    CopyAhead(std::vector<std::string> sources, std::string folder,
              const std::function<void(const std::string&)>& afterData = {},
              std::function<void(host::PreparedCopy&)> prepare = {});
    ~CopyAhead(); // stops the workers, waits for them, discards what is left
    CopyAhead(const CopyAhead&) = delete;
    CopyAhead& operator=(const CopyAhead&) = delete;

    // The prepared copy of source into folder, once it is ready; the copies
    // ahead of it that were never taken are discarded. Nothing when source is
    // not among those to come, for another folder, or when its preparation
    // failed: then every copy still ahead is discarded and none is made any
    // more, so the copy made in its place meets the disk as it would have
    // without copies ahead (a full disk, an unreadable medium).
    std::unique_ptr<host::PreparedCopy> Take(const std::string& source, const std::string& folder);

  private:
    enum class State : uint8_t { Waiting, Preparing, Ready, Skipped };
    void Work();
    void Prepared(size_t k, std::unique_lock<std::mutex>& lock); // prepares k, lock given up
    void LetGo(size_t k);
    void StopAndDiscard(std::unique_lock<std::mutex>& lock);
    bool Room() const;

    std::vector<std::unique_ptr<host::PreparedCopy>> copies_;
    std::vector<State> state_;
    std::mutex mutex_;
    std::condition_variable room_;  // workers wait for room in the window
    std::condition_variable ready_; // the caller waits for the copy it takes
    static constexpr size_t NoneAwaited = SIZE_MAX;
    size_t awaited_ = NoneAwaited;
    int sleeping_ = 0; // workers waiting for room
    size_t next_ = 0;  // the next to prepare
    size_t taken_ = 0; // the next that may be taken
    int64_t bytesAhead_ = 0;
    size_t preparedAhead_ = 0; // ready or being prepared, not yet taken or discarded
    bool stop_ = false;
    std::vector<std::thread> workers_;
    std::function<void(host::PreparedCopy&)> prepare_;
};

} // namespace dos
