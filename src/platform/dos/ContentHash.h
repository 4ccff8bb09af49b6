// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The content hash the manifest keeps of every file an install writes:
// XXH3-128 (libxxhash), fed while the bytes pass, shown as 32 lower-case hex
// digits (the form `xxhsum -H2` prints).
#include <cstddef>
#include <string>
#define XXH_STATIC_LINKING_ONLY // the state held in place, not allocated
#include <xxhash.h>

namespace dos {

class ContentHash {
  public:
    ContentHash();
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;

    void Update(const void* data, size_t size);
    // The hash of everything given so far.
    std::string Hex() const;

    // The hash of a whole file read from fd's current position to its end;
    // empty when a read fails.
    static std::string OfFile(int fd);

  private:
    XXH3_state_t state_;
};

} // namespace dos
