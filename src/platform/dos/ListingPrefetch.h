// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Folder listings read ahead on worker threads, for a caller that is about to
// list folders one after the other (a walk of a medium): each worker reads a
// folder's names and each name's hidden and system attributes. The folders
// last asked for are read first, in the order given, which is the order a
// depth-first walk comes to them. A listing is handed over once, to the
// directory cache's read of its folder; one not taken is discarded.
#include "platform/dos/DirCache.h"
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dos {

class ListingPrefetch {
  public:
    // Fills a listing's entries and unholdable names from its folder; 0 or errno.
    using Reader = std::function<int(const std::string& folder, DirCache::Listing& listing)>;
    static constexpr size_t Workers = 3;
    static constexpr size_t MostReady = 64; // listings waiting to be taken

    explicit ListingPrefetch(Reader read);
    ~ListingPrefetch(); // stops the workers, waits for them
    ListingPrefetch(const ListingPrefetch&) = delete;
    ListingPrefetch& operator=(const ListingPrefetch&) = delete;

    // The folders come first in line, in this order, before any asked for earlier.
    void Ask(const std::vector<std::string>& folders);
    // The listing of a folder asked for, handed over once: read ahead, waited
    // for while a worker reads it, or read here when no worker came to it yet.
    // Nothing when the folder was not asked for or could not be read.
    std::optional<DirCache::Listing> Take(const std::string& folder);

  private:
    enum class State : uint8_t { Queued, Reading, Ready, Failed };
    struct Item {
        State state = State::Queued;
        DirCache::Listing listing;
    };
    void Work();
    void Read(const std::string& folder, DirCache::Listing& listing, bool& ok) const;

    Reader read_;
    std::mutex mutex_;
    std::condition_variable work_;  // workers wait for a folder and for room
    std::condition_variable ready_; // the caller waits for the listing it takes
    std::deque<std::string> queue_;
    std::map<std::string, Item> items_;
    size_t readyCount_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

} // namespace dos
