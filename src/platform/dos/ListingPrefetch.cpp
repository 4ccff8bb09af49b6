// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/ListingPrefetch.h"
#include "platform/dos/HostFs.h"
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace dos {

ListingPrefetch::ListingPrefetch(Reader read) : read_(std::move(read)) {}

ListingPrefetch::~ListingPrefetch() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void ListingPrefetch::Ask(const std::vector<std::string>& folders) {
    {
        const std::lock_guard lock(mutex_);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            if (items_.try_emplace(*it).second)
                queue_.push_front(*it);
        try {
            while (workers_.size() < Workers && workers_.size() < items_.size())
                workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // No thread to be had: each listing is read at its turn, as without.
        }
    }
    work_.notify_all();
}

std::optional<DirCache::Listing> ListingPrefetch::Take(const std::string& folder) {
    std::unique_lock lock(mutex_);
    auto it = items_.find(folder);
    if (it == items_.end())
        return std::nullopt;
    if (it->second.state == State::Queued) {
        // Not come to yet: read here and now, as the workers would.
        items_.erase(it); // its turn in the queue is skipped
        lock.unlock();
        DirCache::Listing listing;
        bool ok = false;
        Read(folder, listing, ok);
        return ok ? std::optional<DirCache::Listing>(std::move(listing)) : std::nullopt;
    }
    ready_.wait(lock, [&] { return it->second.state != State::Reading; });
    std::optional<DirCache::Listing> taken;
    if (it->second.state == State::Ready)
        taken = std::move(it->second.listing);
    // Only a full shelf keeps a worker waiting: one place freed frees one.
    const bool wasFull = readyCount_-- == MostReady;
    items_.erase(it);
    lock.unlock();
    if (wasFull)
        work_.notify_one();
    return taken;
}

// The folder's identity and time are taken before its names, as the cache's
// own read does, so a change made while it is read shows as a later time.
void ListingPrefetch::Read(const std::string& folder, DirCache::Listing& listing, bool& ok) const {
    struct stat st;
    ok = host::StatFollow(folder, st) && S_ISDIR(st.st_mode);
    if (!ok)
        return;
    listing.dev = st.st_dev;
    listing.ino = st.st_ino;
    listing.mtime = st.st_mtim;
    listing.readAt = host::Now();
    ok = read_(folder, listing) == 0;
    if (!ok)
        return;
    std::string path = host::Join(folder, std::string());
    const size_t folderLength = path.size();
    for (DirCache::Entry& entry : listing.entries) {
        if (entry.kind == DirCache::Kind::Other)
            continue;
        path.resize(folderLength);
        path += entry.host;
        entry.hiddenSystem = static_cast<int8_t>(host::HiddenSystemOf(path));
    }
}

void ListingPrefetch::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || (!queue_.empty() && readyCount_ < MostReady); });
        if (stop_)
            return;
        const std::string folder = std::move(queue_.front());
        queue_.pop_front();
        auto it = items_.find(folder);
        if (it == items_.end() || it->second.state != State::Queued)
            continue; // taken before its turn, or asked for twice
        it->second.state = State::Reading;
        lock.unlock();
        DirCache::Listing listing;
        bool ok = false;
        Read(folder, listing, ok);
        lock.lock();
        it = items_.find(folder); // only Take erases, and it waits while Reading
        it->second.listing = std::move(listing);
        it->second.state = ok ? State::Ready : State::Failed;
        ++readyCount_;
        ready_.notify_all();
    }
}

} // namespace dos
