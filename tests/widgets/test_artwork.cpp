/*
 * Checks the program's pictures and its desktop files for format, size and legibility. Paths that
 * begin with ":/" are read from the resources compiled into the test, while those under
 * ZORVI_RESOURCES_DIR are read from disk. The cases share no state and can run alone or in any
 * order.
 */
#include <QFile>
#include <QImageReader>
#include <QSettings>
#include <QtEndian>
#include <QtTest>
#include <cstdlib>

#include "resources/ZorviResources.h"

class TestArtwork : public QObject {
    Q_OBJECT

private slots:
    void compiledIn_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("background") << ":/artwork/background.jpg" << QSize(1920, 1080) << false;
        QTest::newRow("logo") << ":/artwork/logo.png" << QSize(858, 414) << true;
        for (const char* name :
             {"play", "stop", "speaker", "mute", "volume_up", "volume_down", "visualizer"})
            QTest::newRow(name) << QStringLiteral(":/artwork/%1.png").arg(name) << QSize(512, 512)
                                << true;
        for (int size : {16, 32, 48, 64, 128, 256})
            QTest::newRow(qPrintable(QStringLiteral("icon %1").arg(size)))
                << QStringLiteral(":/icons/radiozorvi-%1.png").arg(size) << QSize(size, size)
                << true;
    }

    void compiledIn() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        QVERIFY(zorviResourcesAvailable());
        QImageReader reader(path);
        // QImageReader wants the format asked for before read(). It is recognised from the data,
        // so a PNG stored under a .jpg name fails here.
        QCOMPARE(reader.format(), path.endsWith(".jpg") ? QByteArray("jpeg") : QByteArray("png"));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), size);
        QCOMPARE(image.hasAlphaChannel(), alpha);
        if (!alpha) return;
        // Transparent corners, and a white glyph somewhere: the pictures are drawn over
        // the background.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        // Two opposite corners stand for all four.
        QCOMPARE(qAlpha(argb.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(argb.pixel(size.width() - 1, size.height() - 1)), 0);
        bool opaqueWhite = false;
        for (int y = 0; y < argb.height() && !opaqueWhite; ++y)
            for (int x = 0; x < argb.width() && !opaqueWhite; ++x)
                opaqueWhite = argb.pixel(x, y) == qRgba(255, 255, 255, 255);
        // The 16 pixel icon is let off the white test, though not the corner test above.
        QVERIFY(opaqueWhite || path.contains("radiozorvi-16"));
    }

    void iconsStayLegibleWhenSmall() {
        // At 15 x 15 a glyph still has a solid light core and a darker rim.
        for (const char* name :
             {"play", "stop", "speaker", "mute", "volume_up", "volume_down", "visualizer"}) {
            // The sources are square, so keeping the aspect ratio still gives the full 15 x 15
            // pixels that the loops read. Smooth scaling blends neighbours, so thin strokes lose
            // contrast before they are counted.
            const QImage small = QImage(QStringLiteral(":/artwork/%1.png").arg(name))
                                     .scaled(15, 15, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                     .convertToFormat(QImage::Format_ARGB32);
            int light = 0, dark = 0;
            for (int y = 0; y < 15; ++y)
                for (int x = 0; x < 15; ++x) {
                    const QRgb p = small.pixel(x, y);
                    // Of the 225 pixels at least 12 must be nearly opaque and light, and 6 dark.
                    // The dark test accepts fainter pixels, and mid grey counts for neither.
                    if (qAlpha(p) > 200 && qGray(p) > 220) ++light;
                    if (qAlpha(p) > 60 && qGray(p) < 80) ++dark;
                }
            QVERIFY2(light >= 12, name);
            QVERIFY2(dark >= 6, name);
        }
    }

    void windowsIconHasSixImages() {
        QFile file(QStringLiteral(ZORVI_RESOURCES_DIR "/radiozorvi.ico"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        // The file starts with a 6 byte header and 16 bytes for each image, 102 in all for six.
        // Having more than that keeps the reads of the directory below inside the data.
        QVERIFY(data.size() > 6 + 6 * 16);
        const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
        // Type 1 marks an icon; a cursor file has 2 in the same place.
        QCOMPARE(qFromLittleEndian<quint16>(bytes + 2), quint16(1));
        QCOMPARE(qFromLittleEndian<quint16>(bytes + 4), quint16(6));
        QList<int> sizes;
        for (int i = 0; i < 6; ++i) {
            const uchar* entry = bytes + 6 + 16 * i;
            // The width is stored in one byte, which cannot hold 256, so the format writes that
            // size as 0.
            const int size = entry[0] == 0 ? 256 : entry[0];
            sizes << size;
            QCOMPARE(qFromLittleEndian<quint16>(entry + 6), quint16(32));
            const quint32 length = qFromLittleEndian<quint32>(entry + 8);
            const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
            // The sum is formed in 64 bits; in 32 bits a huge offset plus the length could wrap to
            // a small number and pass.
            QVERIFY(qint64(offset) + length <= data.size());
            const QByteArray image = data.mid(offset, length);
            if (size == 256) {
                QVERIFY(image.startsWith("\x89PNG"));
            } else {
                // A 32-bit DIB of double height (picture and mask).
                const auto* dib = reinterpret_cast<const uchar*>(image.constData());
                // 40 is the size of the plain bitmap info header, which fixes where the width,
                // height and bit depth checked next are found.
                QCOMPARE(qFromLittleEndian<quint32>(dib), quint32(40));
                QCOMPARE(qFromLittleEndian<qint32>(dib + 4), qint32(size));
                // For the 32 pixel image the stored height is 64.
                QCOMPARE(qFromLittleEndian<qint32>(dib + 8), qint32(2 * size));
                QCOMPARE(qFromLittleEndian<quint16>(dib + 14), quint16(32));
            }
        }
        // Comparing the whole list checks the order, largest first, along with the sizes.
        QCOMPARE(sizes, (QList<int>{256, 128, 64, 48, 32, 16}));
    }

    void desktopEntry() {
        // The file, the icon and the program's desktop file name share one id.
        QSettings entry(QStringLiteral(ZORVI_RESOURCES_DIR "/pl.zorvi.RadioZorvi.desktop"),
                        QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(entry.value("Type").toString(), QStringLiteral("Application"));
        QCOMPARE(entry.value("Exec").toString(), QStringLiteral("radiozorvi"));
        QCOMPARE(entry.value("Icon").toString(), QStringLiteral("pl.zorvi.RadioZorvi"));
        // QSettings splits at the comma; join back what the desktop sees as one value.
        const QVariant name = entry.value("Name");
        // "Radio Zorvi 96,8 FM" arrives as "Radio Zorvi 96" and "8 FM", and joining with a comma
        // restores it. A value without a comma arrives as a plain string and is used as it is.
        const QString joined = name.typeId() == QMetaType::QStringList
                                   ? name.toStringList().join(',')
                                   : name.toString();
        QCOMPARE(joined, QStringLiteral("Radio Zorvi 96,8 FM"));
    }

    void themeIconLargest() {
        // The icon theme's 512 size is installed only; it must be the same tile.
        const QImage large(QStringLiteral(ZORVI_RESOURCES_DIR "/icons/radiozorvi-512.png"));
        QCOMPARE(large.size(), QSize(512, 512));
        QVERIFY(large.hasAlphaChannel());
        const QImage reference = QImage(QStringLiteral(":/icons/radiozorvi-256.png"))
                                     .convertToFormat(QImage::Format_ARGB32);
        const QImage halved =
            large.scaled(256, 256, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
        // Sums the differences of all four channels over every pixel, so a shift in transparency
        // counts as much as one in colour.
        double error = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const QRgb a = halved.pixel(x, y), b = reference.pixel(x, y);
                error += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                         std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b));
            }
        // The mean difference must stay below 8 of 255 steps, which means a sum under 2097152 for
        // the 262144 channel values. That leaves room for differences in resampling but not for
        // another picture.
        QVERIFY2(error / (256.0 * 256 * 4) < 8,
                 qPrintable(QString::number(error / (256.0 * 256 * 4))));
    }
};

QTEST_MAIN(TestArtwork)
#include "test_artwork.moc"
