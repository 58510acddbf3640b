/*
 * Defines the job records: an Operation with its defaults, and a DeviceLine whose operation is
 * either shared with the caller or made fresh, and whose IR length is fixed by setData.
 */
#include "catalog/operations.h"

#include "bitstream/fsfile.h"

namespace qn {

Operation::Operation(const QString &accessMode_, const QString &operation_, const QString &fsFileName_,
                     const QString &flashType_, const QString &spiStartAddr_)
    : accessMode(accessMode_),
      operation(operation_),
      fsFileName(fsFileName_),
      flashType(flashType_),
      spiStartAddr(spiStartAddr_),
      checksum(),
      userCode()
{
}

bool Operation::checkFile(const QString &filename, const QString &idcode) const
{
    // Builds an FsFile reader for filename and compares its idcode with idcode by an exact,
    // case-sensitive text match.
    return FsFile(filename).idcode() == idcode;
}

// Assigning a default-built Operation also clears checksum and userCode, and keeps this same
// object, so every DeviceLine that shares it sees the reset.
void Operation::reset()
{
    *this = Operation();
}

DeviceLine::DeviceLine(bool enable_, const QString &vendor_, const QString &family_,
                       const QString &devName_, std::shared_ptr<Operation> operation_,
                       const QString &package_, const QString &boundaryData_,
                       const QString &bsdlFile_, const QString &idcode_)
    : enable(enable_),
      vendor(vendor_),
      family(family_),
      devName(devName_),
      operation(operation_ ? std::move(operation_) : std::make_shared<Operation>()),
      package(package_),
      boundaryData(boundaryData_),
      bsdlFile(bsdlFile_),
      idcode(idcode_),
      IRLength(0)
{
    setData();
}

void DeviceLine::setData()
{
    // Every line gets 8, whatever its vendor, family or device.
    IRLength = 8;
}

void DeviceLine::reset()
{
    vendor = GENERAL;
    family = GENERAL_JTAG_DEVICE;
    devName = JTAG_NOP;
    operation->reset();
    package = ALL;
    setData();
}

} // namespace qn
