#include "link/bitcrypt.h"

#include "bitstream/base_transform.h"
#include "bitstream/bitpack.h"
#include "bitstream/codepoints.h"
#include "bitstream/fslinereader.h"
#include "catalog/errors.h"
#include "link/aes128.h"

#include <QDir>

#include <algorithm>
#include <cstring>

namespace bitcrypt {

QByteArray cipherKey(const QString &key)
{
    if (key.size() < 32)
        throw qn::ConversionError(
            QStringLiteral("The key must be 32 hexadecimal digits; it has only %1 characters").arg(key.size()));
    QByteArray out(16, '\0');
    for (int k = 0; k < 16; ++k) {
        const int hi = base_transform::digitValue(key.at(2 * k));
        const int lo = base_transform::digitValue(key.at(2 * k + 1));
        if (hi < 0 || lo < 0)
            throw qn::ConversionError(QStringLiteral("The key must be 32 hexadecimal digits; its character %1 is not one")
                                          .arg(hi < 0 ? 2 * k + 1 : 2 * k + 2));
        out[k] = static_cast<char>(hi * 16 + lo);
    }
    return out;
}

QByteArray encryptFsFile(const QString &fsfile, const QString &key, const BlockProgress &progress)
{
    Aes128Ecb aes(cipherKey(key));
    FsLineReader reader(fsfile);
    bitpack::Packer packer(reader.fileSize());

    // Read the whole bit text first: its length sets every percentage, and
    // a file that cannot be read or decoded fails before any progress.
    qint64 total = 0;
    qint64 badAt = -1;
    qint64 badLine = 0;
    uint badChar = 0;
    const char *p;
    int n;
    while (reader.next(p, n)) {
        if (std::memchr(p, '/', static_cast<size_t>(n)))
            continue;
        FsLineReader::trim(p, n);
        if (n == 0)
            continue;
        const int bad = badAt < 0 ? packer.append(p, n) : 0;
        if (bad < 0) {
            total += n;
            continue;
        }
        // A line with a foreign character, or any line after the first one.
        const CodePoints chars = reader.characters(p, n);
        if (badAt < 0) {
            // Everything before the first foreign character is a binary
            // digit, so its byte index is its character index.
            badAt = total + bad;
            badLine = reader.lineNumber();
            badChar = chars.at(bad);
        }
        total += chars.size();
    }
    if (total == 0)
        return QByteArray();

    const qint64 blocks = (total + 127) / 128;
    const qint64 goodBlocks = badAt < 0 ? blocks : badAt / 128;
    if (badAt < 0)
        packer.fillOnes(128);
    QByteArray &data = packer.bytes();
    auto *bytes = reinterpret_cast<unsigned char *>(data.data());
    // Encrypt in runs of blocks; each block's progress follows its run.
    constexpr qint64 kRun = 4096;
    for (qint64 b = 0; b < goodBlocks; b += kRun) {
        const qint64 m = std::min(kRun, goodBlocks - b);
        aes.encrypt(bytes + b * 16, bytes + b * 16, m * 16);
        if (progress) {
            for (qint64 j = b; j < b + m; ++j)
                progress(static_cast<double>(j * 128) / static_cast<double>(total) * 100.0);
        }
    }
    if (badAt >= 0)
        throw qn::ConversionError(QStringLiteral("Line %1 of the bitstream file \"%2\" holds %3, which is not a binary digit")
                                      .arg(badLine)
                                      .arg(QDir::toNativeSeparators(fsfile), describeCharacter(badChar)));
    return data;
}

} // namespace bitcrypt
