#pragma once
// Gives the type of a bit file and, for a bit stream with CRC and commands,
// the data array with its bytes reversed: reads a .fs bitstream text file, or
// a raw (.bin) or hex-text (.ini) image, into a buffer of hexadecimal texts.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

inline const QString BITFILE_ENDING_FLAGS = QStringLiteral("77777777");

// Bit types select how .fs lines become buffer entries:
//   1  lines of 500 characters or more, cut to the device's address length;
//      one entry per line, each byte's bits reversed
//   2  every line whole; one entry per line, each byte's bits reversed
//   3  one entry per byte; ending flags, then 20 "FF" in front, 256 at the end
//   4  one entry per byte; ending flags
// Nothing is caught: a bad digit, a malformed line or a file that cannot be
// read throws a qn::Error, and what was added before stays in the buffer.
class BitStreamTxt {
public:
    // Reads no file; deviceID selects the catalogue device whose address
    // length bit type 1 uses (an unknown id code gives length 0).
    BitStreamTxt(const QString &bitStreamFilePath, const QString &deviceID);

    QString bitStreamFilePath;
    int bitType;
    int addrLength;
    QStringList bitStreamDataBuffer;
    QVariantMap bitstream_info;

    void setBitType(int type_int);
    int readDataTotalAddressDec() const;
    QString readDataTotalAddressHex() const;

    // false when no entry exists at the path; otherwise nullopt after taking
    // "CHECK_SUM" from the first line.
    std::optional<bool> readBitstream_info();
    // false when no entry exists at the path; true after reading a name that
    // ends in ".bin", ".ini" or ".fs"; nullopt, reading nothing, otherwise.
    std::optional<bool> readBitStreamFileToDataBuffer();

private:
    void readFsLines();
};
