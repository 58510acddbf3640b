/*
 * Declares the Device record, the family, model, id-code and package name constants, and the
 * global tables that buildDeviceTables() fills. Model constants are the keys of devices and
 * packages, family constants are the keys of familiesDict, and id constants are the values matched
 * by getDeviceByIdcode. The metatype declaration lets a Device pointer be held in a QVariant.
 */
#pragma once
// The catalogue of supported FPGA devices and its lookups.
#include "catalog/ordered.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

namespace qn {

// Embedded-flash foundry tags; never instantiated.
class EFlash {
public:
    // Deleted so the class serves only as a holder of the tags stored in Device::embflash_type.
    EFlash() = delete;
    static inline const QString TSMC = QStringLiteral("TSMC");
    static inline const QString SMIC = QStringLiteral("SMIC");
    static inline const QString HUALI = QStringLiteral("HUALI");
};

// An immutable catalogue record, made from its twelve values by position.
class Device {
public:
    // Arguments are positional and mostly of the same types, so swapping two ints still compiles;
    // the rows in buildDeviceTables follow this order.
    Device(QString idcode, QString family_name, QString device_name, int addr_length,
           int addr_count, int ebr_addr_count, std::optional<QString> embflash_type,
           std::optional<QString> embflash_autoboot_pattern,
           std::optional<QString> embflash_read_pattern, int bsdl_length, int efuse_length,
           std::optional<int> info_x_address_count);

    // Upper-case hex text, compared exactly by getDeviceByIdcode.
    const QString idcode;
    // One of the family constants below; familiesDict groups rows by it.
    const QString family_name;
    // Equals the row's key in devices, because addDevice passes the key for both.
    const QString device_name;
    const int addr_length;
    const int addr_count;
    const int ebr_addr_count;
    // nullopt on the rows without embedded flash: the QN2F and QN2FR rows and JTAG_NOP.
    const std::optional<QString> embflash_type;
    const std::optional<QString> embflash_autoboot_pattern;
    const std::optional<QString> embflash_read_pattern;
    const int bsdl_length;
    // Non-zero only on the QN2F and QN2FR rows in the built table.
    const int efuse_length;
    // nullopt on the QN2F and QN2FR rows but 0 on JTAG_NOP, so testing for presence is not the
    // same as testing for non-zero.
    const std::optional<int> info_x_address_count;
};
using _DEVICE = Device;

// Family of the JTAG_NOP fallback row.
inline const QString GENERAL_JTAG_DEVICE = QStringLiteral("General JTAG Device");

inline const QString QN1K = QStringLiteral("QN1K");
inline const QString QN1KS = QStringLiteral("QN1KS");
inline const QString QN1KSR = QStringLiteral("QN1KSR");
inline const QString QN1KR = QStringLiteral("QN1KR");
inline const QString QN1KZ = QStringLiteral("QN1KZ");
inline const QString QN2F = QStringLiteral("QN2F");
inline const QString QN2FR = QStringLiteral("QN2FR");

// Model key of the fallback row that unknown id codes resolve to.
inline const QString JTAG_NOP = QStringLiteral("JTAG_NOP");

inline const QString QN1K_9ES = QStringLiteral("QN1K-9ES");
inline const QString QN1KR_9ES = QStringLiteral("QN1KR-9ES");
inline const QString QN1K_6ES = QStringLiteral("QN1K-6ES");
inline const QString QN1K_9 = QStringLiteral("QN1K-9");
inline const QString QN1KR_9 = QStringLiteral("QN1KR-9");
inline const QString QN1K_6 = QStringLiteral("QN1K-6");
inline const QString QN1K_4B = QStringLiteral("QN1K-4B");
inline const QString QN1KR_4B = QStringLiteral("QN1KR-4B");
inline const QString QN1K_4 = QStringLiteral("QN1K-4");
inline const QString QN1KR_4 = QStringLiteral("QN1KR-4");
inline const QString QN1K_2 = QStringLiteral("QN1K-2");
inline const QString QN1K_1 = QStringLiteral("QN1K-1");
inline const QString QN1KS_2 = QStringLiteral("QN1KS-2");
inline const QString QN1KSR_2 = QStringLiteral("QN1KSR-2");
inline const QString QN1KS_2C = QStringLiteral("QN1KS-2C");
inline const QString QN1KSR_2C = QStringLiteral("QN1KSR-2C");
inline const QString QN1KZ_1 = QStringLiteral("QN1KZ-1");
inline const QString QN2F_55 = QStringLiteral("QN2F-55");
inline const QString QN2F_18 = QStringLiteral("QN2F-18");
inline const QString QN2FR_18 = QStringLiteral("QN2FR-18");

// Id code of the fallback row, and what getIdcodeByName returns for an unknown name.
inline const QString JTAG_NOP_ID = QStringLiteral("00000000");

inline const QString QN1K_9ES_ID = QStringLiteral("3472F0B0");
inline const QString QN1K_6ES_ID = QStringLiteral("3BDF10EE");
inline const QString QN1K_9_ID = QStringLiteral("4B02220C");
inline const QString QN1K_6_ID = QStringLiteral("4B31DB04");
inline const QString QN1K_4B_ID = QStringLiteral("6E2C6175");
// R models reuse the base model's id code, so a lookup by id code resolves to the base row, which
// is added first.
inline const QString QN1KR_4B_ID = QN1K_4B_ID;
inline const QString QN1K_4_ID = QStringLiteral("8BD9671E");
inline const QString QN1KR_4_ID = QN1K_4_ID;
inline const QString QN1K_2_ID = QStringLiteral("8C5DF406");
inline const QString QN1K_1_ID = QStringLiteral("A5E1B78C");
inline const QString QN1KS_2_ID = QStringLiteral("C1EDFC83");
inline const QString QN1KS_2C_ID = QStringLiteral("DF0A8D48");
inline const QString QN1KZ_1_ID = QStringLiteral("E8D4002C");
inline const QString QN2F_55_ID = QStringLiteral("F032B238");
inline const QString QN2F_18_ID = QStringLiteral("FCE403CB");
inline const QString QN2FR_18_ID = QN2F_18_ID;

// First entry of every package list, ahead of the actual packages.
inline const QString ALL = QStringLiteral("All");

inline const QString UBGA332 = QStringLiteral("UBGA332");
inline const QString PBGA256 = QStringLiteral("PBGA256");
inline const QString LQFP144 = QStringLiteral("LQFP144");
inline const QString MBGA160 = QStringLiteral("MBGA160");
inline const QString LQFP100 = QStringLiteral("LQFP100");
inline const QString WLCSP72 = QStringLiteral("WLCSP72");
inline const QString PBGA204 = QStringLiteral("PBGA204");
inline const QString QFN32 = QStringLiteral("QFN32");
inline const QString QFN48 = QStringLiteral("QFN48");
inline const QString WLCSP30 = QStringLiteral("WLCSP30");
inline const QString PBGA1156 = QStringLiteral("PBGA1156");
inline const QString PBGA484 = QStringLiteral("PBGA484");
inline const QString QFN88 = QStringLiteral("QFN88");

// Built by init() and never changed afterwards.
extern QStringList quarn_device_ids;
// Keyed by model name in insertion order; getDeviceByIdcode returns pointers to the rows stored
// here.
extern OrderedMap<Device> devices;
// Keyed by family, in the order listed in buildDeviceTables.
extern OrderedMap<QStringList> familiesDict;
// Keyed by model; every list begins with ALL.
extern OrderedMap<QStringList> packages;

// The first row whose id code equals idcode upper-cased; else the general
// JTAG device. Never null once the catalogue is initialised.
const Device *getDeviceByIdcode(const QString &idcode);
// The id code of the row keyed exactly devName; else "00000000".
QString getIdcodeByName(const QString &devName);

// The catalogue's step that builds the tables above.
void buildDeviceTables();

} // namespace qn

// Registers the pointer type with QVariant, so a row can be passed by pointer instead of being
// copied; its fields are const.
Q_DECLARE_METATYPE(const qn::Device *)
