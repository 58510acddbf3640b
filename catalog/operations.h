#pragma once
// Records of the JTAG job model: what is to be done to one device, and one
// device line of a scan chain.
#include "catalog/devices.h"
#include "catalog/vocabulary.h"

#include <QString>
#include <memory>

namespace qn {

// What is to be done to one device; a plain mutable record.
class Operation {
public:
    explicit Operation(const QString &accessMode = SRAM_MODE, const QString &operation = READ_ID_CODE,
                       const QString &fsFileName = QString(),
                       const QString &flashType = QStringLiteral("Winbond W25Q64"),
                       const QString &spiStartAddr = QStringLiteral("0x00000000"));

    QString accessMode;
    QString operation;
    QString fsFileName;
    QString flashType;
    QString spiStartAddr;
    QString checksum;
    QString userCode;

    // Whether the bitstream text file filename carries exactly idcode. Reads
    // no field; whatever the file reader throws reaches the caller.
    bool checkFile(const QString &filename, const QString &idcode) const;
    // Every field back to its default, checksum and userCode included.
    void reset();
};

// One device line of a JTAG scan chain; a plain mutable record.
class DeviceLine {
public:
    // An operation handed in is shared with the caller; without one the line
    // builds its own.
    explicit DeviceLine(bool enable = true, const QString &vendor = GENERAL,
                        const QString &family = GENERAL_JTAG_DEVICE, const QString &devName = JTAG_NOP,
                        std::shared_ptr<Operation> operation = nullptr, const QString &package = ALL,
                        const QString &boundaryData = QString(), const QString &bsdlFile = QString(),
                        const QString &idcode = QString());

    bool enable;
    QString vendor;
    QString family;
    QString devName;
    std::shared_ptr<Operation> operation;
    QString package;
    QString boundaryData;
    QString bsdlFile;
    QString idcode;
    int IRLength;

    void setData();
    // Vendor, family, device, package and the line's own operation (in
    // place) back to their defaults; enable, boundaryData, bsdlFile and
    // idcode stay.
    void reset();
};

} // namespace qn
