/*
 * Checks the AES-128 ECB wrapper in three ways. It compares against known cipher texts, including
 * empty input giving empty output. It checks that one whole call, block-by-block calls and
 * in-place runs of uneven size through the pointer overload all give the same bytes. It also
 * checks that a wrong key size or a data size that is not a multiple of 16 throws CipherError, and
 * that the error text never shows the key in hexadecimal.
 */
#include "catalog/errors.h"
#include "link/aes128.h"

#include <QtTest>

class TestAes128 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownAnswer_data();
    void knownAnswer();
    void anySplitSameBytes();
    void badInput_data();
    void badInput();
};

void TestAes128::knownAnswer_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // FIPS-197, Appendix C.1.
    QTest::newRow("FIPS-197 C.1") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
                                  << QByteArray::fromHex("00112233445566778899aabbccddeeff")
                                  << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    // ECB: equal blocks give equal cipher blocks, nothing is chained.
    QTest::newRow("two equal blocks") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
                                      << QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff")
                                      << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a69c4e0d86a7b0430d8cdb78070b4c55a");
    // Empty data is accepted and yields empty cipher text.
    QTest::newRow("nothing") << QByteArray(16, '\0') << QByteArray("") << QByteArray("");
}

void TestAes128::knownAnswer()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    Aes128Ecb aes(key);
    QCOMPARE(aes.encrypt(plain).toHex(), cipher.toHex());
}

// One call, block by block, uneven runs and in place all give the same bytes.
void TestAes128::anySplitSameBytes()
{
    QByteArray plain(16 * 257, '\0');
    // The bytes vary along the buffer, so a block written at the wrong offset changes the result.
    for (int i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 37 + (i >> 5));
    const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray whole = Aes128Ecb(key).encrypt(plain);

    Aes128Ecb blockwise(key);
    QByteArray pieces;
    for (int i = 0; i < plain.size(); i += 16)
        pieces += blockwise.encrypt(plain.mid(i, 16));
    QCOMPARE(pieces, whole);

    Aes128Ecb inPlace(key);
    QByteArray buf = plain;
    auto *p = reinterpret_cast<unsigned char *>(buf.data());
    int at = 0;
    // Runs of 1, 7, 64 and 185 blocks add up to 257, the whole buffer. Source and destination are
    // the same pointer.
    for (int run : {1, 7, 64, 185}) {
        inPlace.encrypt(p + at * 16, p + at * 16, run * 16);
        at += run;
    }
    // Proves the runs covered all 257 blocks and no more.
    QCOMPARE(at * 16, buf.size());
    QCOMPARE(buf, whole);
}

void TestAes128::badInput_data()
{
    QTest::addColumn<int>("keySize");
    QTest::addColumn<int>("dataSize");
    QTest::newRow("key of 15 bytes") << 15 << 16;
    QTest::newRow("key of 17 bytes") << 17 << 16;
    QTest::newRow("key of 32 bytes") << 32 << 16;
    // The data sizes 15 and 33 are not multiples of the 16-byte block. The key rows use 16 bytes
    // of data, so only the key is wrong.
    QTest::newRow("data of 15 bytes") << 16 << 15;
    QTest::newRow("data of 33 bytes") << 16 << 33;
}

void TestAes128::badInput()
{
    QFETCH(int, keySize);
    QFETCH(int, dataSize);
    const QByteArray key(keySize, char(0xA7));
    // Construction and encryption share one try block, so the error may come from either. A row
    // that reaches QFAIL threw nothing.
    try {
        Aes128Ecb aes(key);
        aes.encrypt(QByteArray(dataSize, 'x'));
        QFAIL("no error");
    } catch (const qn::CipherError &e) {
        // A key of 0xA7 bytes gives the hex text a7a7…, which is searched for in any case.
        QVERIFY(!e.text().contains(QString::fromLatin1(key.toHex()), Qt::CaseInsensitive));
    }
}

QTEST_APPLESS_MAIN(TestAes128)
#include "tst_aes128.moc"
