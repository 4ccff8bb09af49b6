// SPDX-License-Identifier: GPL-3.0-or-later
// The image fuzz target's seeds replayed through it, each by every way in and
// with bytes changed where the readers look (boot sector, volume descriptors,
// folders, raw sector headers), so the suite runs the target's checks on every
// build: no crash, no hang, no file longer or shorter than its entry.
#include <QDir>
#include <QFile>
#include <cstdint>
#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Feed(const QByteArray& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                           size_t(input.size()));
}

TEST(IsoFuzzReplay, SeedsAndTheirChangesPassTheTargetsChecks) {
    const QDir corpus(QStringLiteral(VOK_SOURCE_DIR "/tests/fuzz/corpus-image"));
    const QStringList seeds = corpus.entryList(QDir::Files);
    ASSERT_GE(seeds.size(), 5);
    quint32 x = 12345;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (const QString& name : seeds) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray seed = file.readAll();
        for (char way = 0; way < 4; ++way) {
            QByteArray input = seed;
            input[0] = way;
            Feed(input);
            Feed(input.left(input.size() / 2)); // truncated
            for (int change = 0; change < 40; ++change) {
                QByteArray changed = input;
                // Mostly the first 40 KiB, where boot sectors, descriptors and folders lie.
                const qint64 span =
                    std::min<qint64>(changed.size() - 1, change % 4 ? 40960 : changed.size() - 1);
                for (int n = 0; n < 1 + change % 3; ++n) {
                    const qint64 at = 1 + qint64(next() % quint32(span));
                    changed[at] = char(change % 5 == 0 ? 0xFF : next());
                }
                Feed(changed);
            }
        }
    }
}

} // namespace
