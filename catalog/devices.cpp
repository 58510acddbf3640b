/*
 * Fills the device catalogue: buildDeviceTables() adds one Device row per model to devices in a
 * fixed order. It then derives familiesDict by grouping device names by family, and packages as
 * fixed lists per model. Lookup by id code scans the rows in order and falls back to the JTAG_NOP
 * row, while lookup by name uses the map key. The tables are globals shared by all callers, so
 * lookups give nothing useful until the build step has run.
 */
#include "catalog/devices.h"

namespace qn {

QStringList quarn_device_ids;
OrderedMap<Device> devices;
OrderedMap<QStringList> familiesDict;
OrderedMap<QStringList> packages;

Device::Device(QString idcode_, QString family_name_, QString device_name_, int addr_length_,
               int addr_count_, int ebr_addr_count_, std::optional<QString> embflash_type_,
               std::optional<QString> embflash_autoboot_pattern_,
               std::optional<QString> embflash_read_pattern_, int bsdl_length_,
               int efuse_length_, std::optional<int> info_x_address_count_)
    : idcode(std::move(idcode_)),
      family_name(std::move(family_name_)),
      device_name(std::move(device_name_)),
      addr_length(addr_length_),
      addr_count(addr_count_),
      ebr_addr_count(ebr_addr_count_),
      embflash_type(std::move(embflash_type_)),
      embflash_autoboot_pattern(std::move(embflash_autoboot_pattern_)),
      embflash_read_pattern(std::move(embflash_read_pattern_)),
      bsdl_length(bsdl_length_),
      efuse_length(efuse_length_),
      info_x_address_count(info_x_address_count_)
{
}

namespace {

// Shared patterns passed as embflash_autoboot_pattern and embflash_read_pattern on the QN1K-family
// rows.
const QString QN1K_PATTERN = QStringLiteral("51 4E 31 4B");
const QString READ_F7 = QStringLiteral("F7 F7 3F 4F");
const QString READ_07 = QStringLiteral("07 07 30 40");

void addDevice(const QString &key, const QString &id, const QString &family, int addrLength,
               int addrCount, int ebr, std::optional<QString> eflash,
               std::optional<QString> autoboot, std::optional<QString> readPattern, int bsdl,
               int efuse, std::optional<int> infoX)
{
    // The key is passed as device_name too, so each row's name equals its map key.
    devices.append(key, _DEVICE(id, family, key, addrLength, addrCount, ebr, std::move(eflash),
                                std::move(autoboot), std::move(readPattern), bsdl, efuse,
                                infoX));
}

} // namespace

void buildDeviceTables()
{
    // A second call returns at once, so the tables are filled only once.
    if (!devices.empty())
        return;

    // Thirteen id codes, each listed once and without JTAG_NOP_ID, even where several rows share
    // one code.
    quarn_device_ids = QStringList{QN1KZ_1_ID, QN1K_1_ID,   QN1K_2_ID,  QN1KS_2_ID, QN1KS_2C_ID,
                        QN1K_4_ID,  QN1K_4B_ID,  QN1K_6ES_ID, QN1K_9ES_ID, QN1K_6_ID,
                        QN1K_9_ID,  QN2F_18_ID,  QN2F_55_ID};

    const std::nullopt_t none = std::nullopt;
    // Row order matters because getDeviceByIdcode returns the first match: each model without R
    // comes before the R model that shares its id code, so QN2F-18 is found before QN2FR-18.
    addDevice(QN2F_55, QN2F_55_ID, QN2F, 5536, 2038, 1280, none, none, none, 1208, 128, none);
    addDevice(QN2F_18, QN2F_18_ID, QN2F, 3376, 1342, 768, none, none, none, 760, 128, none);
    addDevice(QN2FR_18, QN2F_18_ID, QN2FR, 3376, 1342, 768, none, none, none, 760, 128, none);
    // From here on, rows carry a flash foundry, both patterns and an info_x_address_count. The
    // QN2F rows above have none of these, and instead have a non-zero efuse_length.
    addDevice(QN1KZ_1, QN1KZ_1_ID, QN1KZ, 1216, 274, 256, EFlash::TSMC, QN1K_PATTERN, READ_F7, 88, 0, 4);
    addDevice(QN1K_1, QN1K_1_ID, QN1K, 1216, 274, 256, EFlash::HUALI, QN1K_PATTERN, READ_07, 232, 0, 4);
    addDevice(QN1KS_2, QN1KS_2_ID, QN1KS, 1216, 370, 256, EFlash::SMIC, QN1K_PATTERN, READ_F7, 196, 0, 8);
    addDevice(QN1KSR_2, QN1KS_2_ID, QN1KS, 1216, 370, 256, EFlash::SMIC, QN1K_PATTERN, READ_F7, 196, 0, 8);
    addDevice(QN1KS_2C, QN1KS_2C_ID, QN1KS, 1216, 370, 256, EFlash::SMIC, QN1K_PATTERN, READ_F7, 196, 0, 8);
    addDevice(QN1KSR_2C, QN1KS_2C_ID, QN1KSR, 1216, 370, 256, EFlash::SMIC, QN1K_PATTERN, READ_F7, 196, 0, 8);
    addDevice(QN1K_2, QN1K_2_ID, QN1K, 2296, 494, 256, EFlash::TSMC, QN1K_PATTERN, READ_F7, 428, 0, 8);
    addDevice(QN1K_4B, QN1K_4B_ID, QN1K, 2296, 494, 256, EFlash::TSMC, QN1K_PATTERN, READ_F7, 428, 0, 8);
    addDevice(QN1KR_4B, QN1K_4B_ID, QN1KR, 2296, 494, 256, EFlash::TSMC, QN1K_PATTERN, READ_F7, 428, 0, 8);
    addDevice(QN1K_4, QN1K_4_ID, QN1K, 2296, 494, 256, EFlash::TSMC, QN1K_PATTERN, READ_F7, 428, 0, 8);
    addDevice(QN1KR_4, QN1K_4_ID, QN1KR, 2296, 494, 256, EFlash::TSMC, QN1K_PATTERN, READ_F7, 428, 0, 8);
    addDevice(QN1K_6ES, QN1K_6ES_ID, QN1K, 2836, 712, 512, EFlash::TSMC, QN1K_PATTERN, READ_F7, 544, 0, 8);
    addDevice(QN1K_9ES, QN1K_9ES_ID, QN1K, 2836, 712, 512, EFlash::TSMC, QN1K_PATTERN, READ_F7, 544, 0, 8);
    addDevice(QN1KR_9ES, QN1K_9ES_ID, QN1KR, 2836, 712, 512, EFlash::TSMC, QN1K_PATTERN, READ_F7, 544, 0, 8);
    addDevice(QN1K_6, QN1K_6_ID, QN1K, 2836, 712, 512, EFlash::TSMC, QN1K_PATTERN, READ_F7, 544, 0, 8);
    addDevice(QN1K_9, QN1K_9_ID, QN1K, 2836, 712, 512, EFlash::TSMC, QN1K_PATTERN, READ_F7, 544, 0, 8);
    addDevice(QN1KR_9, QN1K_9_ID, QN1KR, 2836, 712, 512, EFlash::TSMC, QN1K_PATTERN, READ_F7, 544, 0, 8);
    // The fallback row returned for id codes that match no other row.
    addDevice(JTAG_NOP, JTAG_NOP_ID, GENERAL_JTAG_DEVICE, 0, 0, 0, none, none, none, 0, 0, 0);

    // Each family lists its device names in row order, and the order of this loop's list sets the
    // key order of familiesDict.
    for (const QString &family : QStringList{GENERAL_JTAG_DEVICE, QN1K, QN1KZ, QN1KS, QN1KSR, QN1KR, QN2F, QN2FR}) {
        QStringList names;
        for (const auto &row : devices)
            if (row.second.family_name == family)
                names << row.second.device_name;
        familiesDict.append(family, names);
    }

    // Models that appear in none of these calls, such as QN1KS-2 or QN1K-9, get no packages entry.
    const QStringList qn1kPackages = {ALL, PBGA256, MBGA160, LQFP144, LQFP100, WLCSP72, QFN32};
    packages.append(JTAG_NOP, QStringList{ALL});
    for (const QString &model : QStringList{QN1K_9ES, QN1KR_9ES, QN1K_6ES, QN1KR_4B, QN1K_4B, QN1KR_4, QN1K_4, QN1K_2})
        packages.append(model, qn1kPackages);
    packages.append(QN1K_1, QStringList{ALL, PBGA204, MBGA160, LQFP144, LQFP100, QFN32, WLCSP30});
    packages.append(QN2F_55, QStringList{ALL, PBGA1156, PBGA484});
    packages.append(QN1KZ_1, QStringList{ALL, QFN32, WLCSP30});
    packages.append(QN2F_18, QStringList{ALL, PBGA484, PBGA256, LQFP144});
    packages.append(QN2FR_18, QStringList{ALL, QFN88, LQFP144});
}

const Device *getDeviceByIdcode(const QString &idcode)
{
    // Only the query is upper-cased, so rows must hold upper-case ids, as the constants do.
    const QString wanted = idcode.toUpper();
    const Device *general = nullptr;
    for (const auto &row : devices) {
        if (row.second.idcode == wanted)
            return &row.second;
        // The fallback is noted during the same scan, so one pass serves both cases; the result is
        // null only when there is no JTAG_NOP row, as before the build.
        if (row.second.idcode == JTAG_NOP_ID)
            general = &row.second;
    }
    return general;
}

QString getIdcodeByName(const QString &devName)
{
    const Device *d = devices.value(devName);
    // An unknown name gives JTAG_NOP_ID rather than an empty text.
    return d ? d->idcode : JTAG_NOP_ID;
}

} // namespace qn
