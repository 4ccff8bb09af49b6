// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/CopyAhead.h"
#include <algorithm>
#include <sys/stat.h>

namespace dos {

CopyAhead::CopyAhead(std::vector<std::string> sources, std::string folder,
                     const std::function<void(const std::string&)>& afterData, Pace pace,
                     std::function<void(host::PreparedCopy&)> prepare,
                     std::function<bool(const host::PreparedCopy&)> changed)
    : budget_(pace.budget), prepare_(std::move(prepare)), changed_(std::move(changed)) {
    host::KnowUmask();
    copies_.reserve(sources.size());
    for (std::string& source : sources) {
        auto copy = std::make_unique<host::PreparedCopy>();
        copy->source = std::move(source);
        copy->folder = folder;
        copy->afterData = afterData;
        copy->pace = {&stopping_, pace.afterChunk};
        copies_.push_back(std::move(copy));
    }
    state_.assign(copies_.size(), State::Waiting);
    counted_.assign(copies_.size(), 0);
    const size_t cores = std::max(2u, std::thread::hardware_concurrency()) - 1;
    const size_t workers = std::min({MostWorkers, cores, copies_.size()});
    for (size_t i = 0; i < workers; ++i)
        workers_.emplace_back([this] { Work(); });
}

CopyAhead::~CopyAhead() {
    std::unique_lock lock(mutex_);
    StopAndDiscard(lock);
}

// The workers are waited for with the lock given up; afterwards nothing runs
// but the caller's thread.
void CopyAhead::StopAndDiscard(std::unique_lock<std::mutex>& lock) {
    stop_ = true;
    stopping_ = true;
    room_.notify_all();
    std::vector<std::thread> workers = std::move(workers_);
    workers_.clear();
    lock.unlock();
    for (std::thread& t : workers)
        t.join();
    lock.lock();
    for (auto& copy : copies_)
        copy.reset();
    bytesAhead_ = 0;
    preparedAhead_ = 0;
}

bool CopyAhead::Room() const {
    return preparedAhead_ == 0 || (preparedAhead_ < Window && bytesAhead_ < budget_);
}

// A file's bytes count from the moment it is begun, so that workers starting
// together never go beyond the budget by more than the one file.
void CopyAhead::Begin(size_t k) {
    struct stat st;
    counted_[k] = host::StatFollow(copies_[k]->source, st) ? static_cast<int64_t>(st.st_size) : 0;
    bytesAhead_ += counted_[k];
    ++preparedAhead_;
    state_[k] = State::Preparing;
}

// A worker that finds the window full sleeps until half of it is taken, so
// that each copy taken does not wake one.
void CopyAhead::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!stop_ && next_ < copies_.size() && !Room()) {
            ++sleeping_;
            room_.wait(lock, [&] { return stop_ || next_ >= copies_.size() || Room(); });
            --sleeping_;
        }
        if (stop_ || next_ >= copies_.size())
            return;
        const size_t k = next_++;
        Begin(k);
        Prepared(k, lock);
    }
}

void CopyAhead::Prepared(size_t k, std::unique_lock<std::mutex>& lock) {
    host::PreparedCopy& copy = *copies_[k];
    lock.unlock();
    if (prepare_)
        prepare_(copy);
    else
        host::PrepareCopy(copy);
    lock.lock();
    state_[k] = State::Ready;
    const int64_t bytes = copy.file ? static_cast<int64_t>(copy.opened.st_size) : 0;
    bytesAhead_ += bytes - counted_[k];
    counted_[k] = bytes;
    if (awaited_ != NoneAwaited && k <= awaited_)
        ready_.notify_one();
}

// Ready or being prepared, then taken or discarded: the window shrinks by one.
void CopyAhead::LetGo(size_t k) {
    if (state_[k] == State::Skipped)
        return;
    --preparedAhead_;
    bytesAhead_ -= counted_[k];
    counted_[k] = 0;
}

namespace {

// The medium's file is not the one the copy was made of any more.
bool ChangedSincePrepared(const host::PreparedCopy& copy) {
    struct stat now;
    return !host::StatFollow(copy.source, now) || now.st_dev != copy.opened.st_dev ||
           now.st_ino != copy.opened.st_ino || now.st_size != copy.opened.st_size ||
           !host::SameTime(now.st_mtim, copy.opened.st_mtim) ||
           !host::SameTime(now.st_ctim, copy.opened.st_ctim);
}

} // namespace

std::unique_ptr<host::PreparedCopy> CopyAhead::Take(const std::string& source,
                                                    const std::string& folder) {
    std::unique_lock lock(mutex_);
    if (stop_)
        return nullptr;
    size_t k = taken_;
    while (k < copies_.size() && copies_[k]->source != source)
        ++k;
    if (k == copies_.size())
        return nullptr;
    if (k >= next_) { // not started yet: prepared here, the ones before it never
        for (size_t i = next_; i < k; ++i)
            state_[i] = State::Skipped;
        next_ = k + 1;
        Begin(k);
        Prepared(k, lock);
    }
    // Workers take the copies in order, so every one before k has started.
    awaited_ = k;
    ready_.wait(lock, [&] {
        for (size_t i = taken_; i <= k; ++i)
            if (state_[i] == State::Preparing)
                return false;
        return true;
    });
    awaited_ = NoneAwaited;
    for (; taken_ < k; ++taken_) {
        LetGo(taken_);
        copies_[taken_].reset();
    }
    LetGo(k);
    ++taken_;
    std::unique_ptr<host::PreparedCopy> copy = std::move(copies_[k]);
    if (sleeping_ > 0 && preparedAhead_ <= Window / 2 && bytesAhead_ <= budget_ / 2)
        room_.notify_all();
    if (copy->error != 0 || !copy->file) {
        StopAndDiscard(lock);
        return nullptr;
    }
    if (copy->folder != folder || (changed_ ? changed_(*copy) : ChangedSincePrepared(*copy)))
        return nullptr;
    return copy;
}

} // namespace dos
