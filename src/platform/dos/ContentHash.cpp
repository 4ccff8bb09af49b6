// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/ContentHash.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace dos {

// Feeds bytes into an XXH3-128 state that has to be reset before the first Update. Hex digests
// that state without altering it, so more bytes may follow; OfFile takes the same path over a
// descriptor, 64 KiB at a time.
ContentHash::ContentHash() {
    XXH3_128bits_reset(&state_);
}

void ContentHash::Update(const void* data, size_t size) {
    XXH3_128bits_update(&state_, data, size);
}

std::string ContentHash::Hex() const {
    const XXH128_hash_t h = XXH3_128bits_digest(&state_);
    char text[33];
    // Zero padding keeps a half such as 0x1f at 16 digits; 32 digits and the terminator fill text
    // exactly.
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                  static_cast<unsigned long long>(h.low64));
    return text;
}

std::string ContentHash::OfFile(int fd) {
    ContentHash hash;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::string();
        if (n == 0)
            return hash.Hex();
        hash.Update(buffer, static_cast<size_t>(n));
    }
}

} // namespace dos
