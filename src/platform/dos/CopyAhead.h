// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copies made ahead on worker threads, for files a caller is about to copy one
// after the other from one folder into one target folder: each worker opens a
// source, copies it into an unnamed file in the target folder and stamps it.
// Nothing gets a name here; the copy that comes to a file's turn (FileCopy, on
// the caller's thread) takes the prepared file and only puts it in place, after
// the checks it makes for every copy. What is not taken is discarded.
#include "platform/dos/HostFs.h"
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dos {

inline constexpr int64_t CopyAheadBudget = 16 << 20;

// How a test runs the copies ahead: another budget, and a look at each chunk
// a worker writes (on the worker).
struct CopyAheadPace {
    int64_t budget = CopyAheadBudget;
    std::function<void(int64_t bytes)> afterChunk;
};

class CopyAhead {
  public:
    // At most Window files wait unnamed, holding at most Budget bytes between
    // them: a file is begun only while the files begun and not taken hold less
    // (by their sizes when begun), so at most one file goes beyond it.
    static constexpr size_t Window = 64;
    static constexpr int64_t Budget = CopyAheadBudget;
    static constexpr size_t MostWorkers = 4;
    using Pace = CopyAheadPace;

    // afterData, where given, is called on the worker with each source once its
    // data are written (see host::CopyReplacing). The workers copy in chunks
    // and stop between two of them when the copies ahead are stopped.
    // prepare, where given, makes each copy in place of host::PrepareCopy (a
    // copy out of a disk image); changed, where given, tells in place of a
    // look at the source whether it changed since it was prepared (a file of a
    // disk image changes with the image file).
    CopyAhead(std::vector<std::string> sources, std::string folder,
              const std::function<void(const std::string&)>& afterData = {}, Pace pace = {},
              std::function<void(host::PreparedCopy&)> prepare = {},
              std::function<bool(const host::PreparedCopy&)> changed = {});
    ~CopyAhead(); // stops the workers, waits for them, discards what is left
    CopyAhead(const CopyAhead&) = delete;
    CopyAhead& operator=(const CopyAhead&) = delete;

    // The prepared copy of source into folder, once it is ready; the copies
    // ahead of it that were never taken are discarded. Nothing when source is
    // not among those to come, for another folder, or when its preparation
    // failed: then every copy still ahead is discarded and none is made any
    // more, so the copy made in its place meets the disk as it would have
    // without copies ahead (a full disk, an unreadable medium). Nothing, too,
    // when the source changed since it was prepared: the copy made in its
    // place copies the medium as it is at the file's turn.
    std::unique_ptr<host::PreparedCopy> Take(const std::string& source, const std::string& folder);

  private:
    enum class State : uint8_t { Waiting, Preparing, Ready, Skipped };
    void Work();
    void Prepared(size_t k, std::unique_lock<std::mutex>& lock); // prepares k, lock given up
    void LetGo(size_t k);
    void StopAndDiscard(std::unique_lock<std::mutex>& lock);
    bool Room() const;
    void Begin(size_t k); // counts k as being prepared, by its size now

    std::vector<std::unique_ptr<host::PreparedCopy>> copies_;
    std::vector<State> state_;
    std::mutex mutex_;
    std::condition_variable room_;  // workers wait for room in the window
    std::condition_variable ready_; // the caller waits for the copy it takes
    static constexpr size_t NoneAwaited = SIZE_MAX;
    size_t awaited_ = NoneAwaited;
    int sleeping_ = 0;             // workers waiting for room
    size_t next_ = 0;              // the next to prepare
    size_t taken_ = 0;             // the next that may be taken
    int64_t bytesAhead_ = 0;       // of the files begun and not taken or discarded
    std::vector<int64_t> counted_; // each file's bytes in bytesAhead_
    int64_t budget_ = Budget;
    std::atomic<bool> stopping_{false}; // seen by the workers between chunks
    size_t preparedAhead_ = 0;          // ready or being prepared, not yet taken or discarded
    bool stop_ = false;
    std::vector<std::thread> workers_;
    std::function<void(host::PreparedCopy&)> prepare_;
    std::function<bool(const host::PreparedCopy&)> changed_;
};

} // namespace dos
