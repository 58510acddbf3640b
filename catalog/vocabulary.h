/*
 * Holds the texts as inline constants, so every file that includes the header shares one object
 * per name; code refers to a mode or operation by its constant while the user sees its value. The
 * job-description keys sit in a class that cannot be built, and everything else is at namespace
 * level. The help texts are put together when the program starts, from a first line and the shared
 * help_lines, which come first in the header so that they exist by then.
 */
#pragma once
// The named vocabulary of the JTAG job model: the keys of a chain line's job
// description, the access modes, the operations with their help texts, and
// the vendor tags. Every value is the text shown for it.
#include <QString>

namespace qn {

// Keys of a chain line's job description; never instantiated.
class QNKeys {
public:
    // Only the static members are used; deleting the constructor keeps the class a plain holder
    // for key texts.
    QNKeys() = delete;
    // The key text is fsFile, shorter than the member name, so a description carries "fsFile".
    static inline const QString fsFilename = QStringLiteral("fsFile");
    static inline const QString spiDevice = QStringLiteral("spiDevice");
    static inline const QString spiStartAddr = QStringLiteral("spiStartAddr");
    // Operation's field of the same name defaults to SRAM_MODE below.
    static inline const QString accessMode = QStringLiteral("accessMode");
    // Operation's operation field defaults to READ_ID_CODE below.
    static inline const QString operation = QStringLiteral("operation");
    // Matches DeviceLine's enable field, which is true by default.
    static inline const QString enable = QStringLiteral("enable");
    static inline const QString family = QStringLiteral("family");
    // DeviceLine names the matching field devName; its default is JTAG_NOP.
    static inline const QString device = QStringLiteral("device");
    static inline const QString package = QStringLiteral("package");
    // The matching DeviceLine field is IRLength, which setData always sets to 8.
    static inline const QString shiftIR_len = QStringLiteral("shiftIR_len");
    // DeviceLine holds the same setting in its bsdlFile field.
    static inline const QString bsdlFilename = QStringLiteral("bsdlFilename");
};

// Access modes.
inline const QString JTAG_MODE = QStringLiteral("JTAG Mode");
// Default access mode of a new or reset Operation. Operation stores the text itself, so a stored
// mode matches a constant only with the exact case and spacing.
inline const QString SRAM_MODE = QStringLiteral("SRAM Mode");
inline const QString EMBEDED_FLASH_MODE = QStringLiteral("Embedded Flash Mode");
inline const QString EMBEDED_FLASH2ND_MODE = QStringLiteral("Embedded Flash 2nd Mode");
inline const QString EMBEDED_FLASH_BACKGROUND_MODE = QStringLiteral("Embedded Flash Backgroud Mode");
inline const QString EXTEND_FLASH_MODE = QStringLiteral("External Flash Mode");
inline const QString SLAVE_SPI_MODE = QStringLiteral("Slave SPI Mode");
inline const QString SERIAL_MODE = QStringLiteral("Serial Mode");
// The shown text differs from the identifier: this mode appears as "General JTAG".
inline const QString NONQUARN_MODE = QStringLiteral("General JTAG");

// Operations.
inline const QString BYPASS = QStringLiteral("Bypass");
// Default operation of a new or reset Operation; a DeviceLine built without an operation gets this
// too.
inline const QString READ_ID_CODE = QStringLiteral("Read Device Codes");
inline const QString READ_USER_CODE = QStringLiteral("Read User Code");
inline const QString READ_STATUS_REGISTER = QStringLiteral("Read Status Register");
inline const QString SRAM_PROGRAM_PURE_JTAG = QStringLiteral("SRAM Program JTAG 1149");
// In this and the flash operation texts, steps are joined by a comma with no space.
inline const QString SRAM_PROGRAM_VERIFY_PURE_JTAG = QStringLiteral("SRAM Program,Verify JTAG 1149");
inline const QString JTAG_MCU_SEL = QStringLiteral("Connect to JTAG of MCU");
inline const QString SRAM_PROGRAM = QStringLiteral("SRAM Program");
inline const QString SRAM_PROGRAM_AND_VERIFY = QStringLiteral("SRAM Program and Verify");
inline const QString SRAM_READ = QStringLiteral("SRAM Read");
// Texts for the embedded flash start with "embFlash", and those for the external one with
// "exFlash".
inline const QString EMBEDED_FLASH_ERASE_PROGRAM = QStringLiteral("embFlash Erase,Program");
inline const QString EMBEDED_FLASH_ERASE_PROGRAM_VERIFY = QStringLiteral("embFlash Erase,Program,Verify");
inline const QString EMBEDED_FLASH_ERASE_ONLY = QStringLiteral("embFlash Erase Only");
inline const QString EMBEDED_FLASH2ND_ERASE_PROGRAM = QStringLiteral("embFlash 2nd Erase,Program");
inline const QString EMBEDED_FLASH2ND_ERASE_PROGRAM_VERIFY = QStringLiteral("embFlash 2nd Erase,Program,Verify");
inline const QString EMBEDED_FLASH2ND_ERASE_ONLY = QStringLiteral("embFlash 2nd Erase Only");
// The MCU firmware operations, like several others here, have no help text below.
inline const QString MCU_FW_ERASE = QStringLiteral("MCU Firmware Erase Only");
inline const QString MCU_FW_ERASE_PROGRAM = QStringLiteral("MCU Firmware Erase,Program");
inline const QString MCU_FW_ERASE_PROGRAM_VERIFY = QStringLiteral("MCU Firmware Erase,Program,Verify");
// The _BOOT variants add a final Reprogram step to the matching embFlash texts.
inline const QString EMBEDED_FLASH_ERASE_PROGRAM_BOOT = QStringLiteral("embFlash Erase,Program,Reprogram");
inline const QString EMBEDED_FLASH_ERASE_PROGRAM_VERIFY_BOOT = QStringLiteral("embFlash Erase,Program,Verify,Reprogram");
inline const QString EMBEDED_FLASH_ERASE_PROGRAM_BK = QStringLiteral("embFlash Backgroud Erase,Program");
inline const QString EMBEDED_FLASH_ERASE_PROGRAM_VERIFY_BK = QStringLiteral("embFlash Backgroud Erase,Program,Verify");
inline const QString EMBEDED_FLASH_ERASE_ONLY_BK = QStringLiteral("embFlash Backgroud Erase Only ");
inline const QString EXTEND_FLASH_PROGRAM = QStringLiteral("exFlash Program");
inline const QString EXTEND_FLASH_ERASE_PROGRAM = QStringLiteral("exFlash Erase,Program");
inline const QString EXTEND_FLASH_ERASE_PROGRAM_VERIFY = QStringLiteral("exFlash Erase,Program,Verify");
// Among the exFlash operations, this one has no help text below.
inline const QString EXTEND_FLASH_READ_AND_SAVE = QStringLiteral("exFlash Read and Save");
inline const QString EXTEND_FLASH_ERASE_ONLY = QStringLiteral("exFlash Erase");
inline const QString EXTEND_FLASH_VERIFY = QStringLiteral("exFlash Verify");
// The in-bscan variants repeat the plain exFlash texts with " in bscan" appended, for example
// "exFlash Erase" becomes "exFlash Erase in bscan".
inline const QString EXTEND_FLASH_ERASE_PROGRAM_IN_BSCAN = QStringLiteral("exFlash Erase,Program in bscan");
inline const QString EXTEND_FLASH_ERASE_PROGRAM_VERIFY_IN_BSCAN = QStringLiteral("exFlash Erase,Program,Verify in bscan");
inline const QString EXTEND_FLASH_PROGRAM_IN_BSCAN = QStringLiteral("exFlash Program in bscan");
inline const QString EXTEND_FLASH_ERASE_ONLY_IN_BSCAN = QStringLiteral("exFlash Erase in bscan");
inline const QString EXTEND_FLASH_VERIFY_IN_BSCAN = QStringLiteral("exFlash Verify in bscan");
inline const QString BSDL_READ = QStringLiteral("bsdl read");
inline const QString SLAVE_SPI_PROGRAM = QStringLiteral("Salve SPI Program");
inline const QString SERIAL_PROGRAM = QStringLiteral("Serial Program");
// The shown text is "Reprogram"; its help text is REPORRAM_DES below.
inline const QString REPORRAM = QStringLiteral("Reprogram");
inline const QString SRAM_ERASE = QStringLiteral("SRAM Erase");

// Lines that recur at the end of the help texts.
namespace help_lines {
// Added after a newline to each embedded-flash help text that programs, including the 2nd and
// background ones.
inline const QString freq25 = QStringLiteral("Make sure the config frequency in fs-file is less than 25Mhz.");
// Added to the five plain exFlash help texts and never to the in-bscan ones.
inline const QString mode011 = QStringLiteral("Make sure the config mode is \"011\".");
// Follows mode011 after a newline in four exFlash help texts; the erase-only text stops at
// mode011.
inline const QString freq60 = QStringLiteral(
    "Make sure the config frequency in fs-file is less than 60Mhz ( >30Mhz must set FASTREAD_N pin ).");
// Same as freq60 except that there is no space before the closing parenthesis; only the in-bscan
// help texts use it.
inline const QString freq60Bscan = QStringLiteral(
    "Make sure the config frequency in fs-file is less than 60Mhz ( >30Mhz must set FASTREAD_N pin).");
} // namespace help_lines

// Help texts.
inline const QString REPORRAM_DES = QStringLiteral("Reprogram(reconfig) FPGA SRAM from (ex)flash.");
inline const QString SRAM_ERASE_DES = QStringLiteral("SRAM Erase.");
inline const QString BYPASS_DES = QStringLiteral("Enable bypass state.");
inline const QString READ_ID_CODE_DES = QStringLiteral("Read the device ID code.");
inline const QString READ_USER_CODE_DES = QStringLiteral("Read the device current USER CODE.");
inline const QString READ_STATUS_REGISTER_DES = QStringLiteral("Read the device status register.");
inline const QString SRAM_PROGRAM_DES = QStringLiteral(
    "Configure SRAM from Programmer(external host) without compression,encryption and security! ");
inline const QString SRAM_PROGRAM_WITH_SECURITY_DES =
    QStringLiteral("Configure SRAM from Programmer(external host).");
inline const QString SRAM_PROGRAM_AND_VERIFY_DES =
    QStringLiteral("Configure SRAM from Programmer(external host) and verify.");
inline const QString JTAG_MCU_SEL_DES = QStringLiteral("Connect to JTAG of MCU.");
// Built as the first line, a newline, then freq25: "Erase and program the embedded flash." on one
// line and the 25Mhz reminder on the next.
inline const QString EMBEDED_FLASH_ERASE_PROGRAM_DES =
    QStringLiteral("Erase and program the embedded flash.\n") + help_lines::freq25;
inline const QString EMBEDED_FLASH_ERASE_PROGRAM_VERIFY_DES =
    QStringLiteral("Erase and program the embedded flash and verify,\n") + help_lines::freq25;
// Erase-only help texts have no help line added, here and for the 2nd and background flash.
inline const QString EMBEDED_FLASH_ERASE_ONLY_DES = QStringLiteral("Erase the embedded flash only.");
// The 2nd-flash texts repeat the main ones with "the 2nd" inserted and end with the same freq25
// line.
inline const QString EMBEDED_FLASH2ND_ERASE_PROGRAM_DES =
    QStringLiteral("Erase and program the embedded the 2nd flash.\n") + help_lines::freq25;
inline const QString EMBEDED_FLASH2ND_ERASE_PROGRAM_VERIFY_DES =
    QStringLiteral("Erase and program the embedded the 2nd flash and verify,\n") + help_lines::freq25;
inline const QString EMBEDED_FLASH2ND_ERASE_ONLY_DES =
    QStringLiteral("Erase the embedded the 2nd flash only.");
// The _DES_BK texts open with the word used in EMBEDED_FLASH_BACKGROUND_MODE's text and add freq25
// where they program.
inline const QString EMBEDED_FLASH_ERASE_PROGRAM_DES_BK =
    QStringLiteral("Backgroud erase and program the embedded flash.\n") + help_lines::freq25;
inline const QString EMBEDED_FLASH_ERASE_PROGRAM_VERIFY_DES_BK =
    QStringLiteral("Backgroud erase and program the embedded flash and verify,\n") + help_lines::freq25;
inline const QString EMBEDED_FLASH_ERASE_ONLY_DES_BK =
    QStringLiteral("Backgroud erase the embedded flash only.");
// Joined from four parts: a first line ending in a newline, mode011, a newline character, then
// freq60, which gives three lines of text.
inline const QString EXTEND_FLASH_ERASE_PROGRAM_DES = QStringLiteral(
    "Erase and program the external SPI flash.\n") + help_lines::mode011 + '\n' + help_lines::freq60;
inline const QString EXTEND_FLASH_PROGRAM_DES = QStringLiteral(
    "Program the external SPI flash.\n") + help_lines::mode011 + '\n' + help_lines::freq60;
inline const QString EXTEND_FLASH_ERASE_PROGRAM_VERIFY_DES = QStringLiteral(
    "Erase,program and verify the external SPI flash.\n") + help_lines::mode011 + '\n' + help_lines::freq60;
// Two lines only, the first line and mode011, with no frequency line.
inline const QString EXTEND_FLASH_ERASE_ONLY_DES =
    QStringLiteral("Erase the whole external SPI flash.\n") + help_lines::mode011;
inline const QString EXTEND_FLASH_VERIFY_DES = QStringLiteral(
    "Verify the external SPI flash.\n") + help_lines::mode011 + '\n' + help_lines::freq60;
// Two lines, the first line and freq60Bscan; no in-bscan text carries the mode011 line.
inline const QString EXTEND_FLASH_PROGRAM_IN_BSCAN_DES =
    QStringLiteral("Program the external SPI flash in any config mode.\n") + help_lines::freq60Bscan;
// The only in-bscan help text with no line added, so it stays a single line.
inline const QString EXTEND_FLASH_ERASE_ONLY_IN_BSCAN_DES =
    QStringLiteral("Erase the whole external SPI flash in any config mode.");
inline const QString EXTEND_FLASH_ERASE_PROGRAM_IN_BSCAN_DES =
    QStringLiteral("Erase and program the external SPI flash in any config mode.\n") + help_lines::freq60Bscan;
inline const QString EXTEND_FLASH_ERASE_PROGRAM_VERIFY_IN_BSCAN_DES =
    QStringLiteral("Erase,program and verify the external SPI flash in any config mode.\n") +
    help_lines::freq60Bscan;
inline const QString EXTEND_FLASH_VERIFY_IN_BSCAN_DES =
    QStringLiteral("Verify the external SPI flash in any config mode.\n") + help_lines::freq60Bscan;

// Vendor tags.
inline const QString QUARN = QStringLiteral("QUARN");
// Default vendor of a DeviceLine, and what DeviceLine::reset puts back.
inline const QString GENERAL = QStringLiteral("GENERAL");

} // namespace qn
