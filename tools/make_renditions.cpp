// make_renditions RESOURCES_DIR: writes the window's PNG pictures, scaled as the window shows
// them at a pixel ratio of 1, into RESOURCES_DIR/renditions/WxH/, for the resources. Run it
// again whenever a picture or the layout changes; the artwork tests compare the two.
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <cstdio>

#include "ui/ArtworkPreload.h"
#include "ui/WindowLayout.h"

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_renditions RESOURCES_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const zorvi::ui::ArtworkPreload::Picture& picture : zorvi::ui::WindowArtwork()) {
        QImageReader reader(picture.path);
        if (reader.format() != "png") continue;  // JPEG decodes scaled already
        const QSize size =
            zorvi::ui::ArtworkPixelSize(reader.size(), picture.box, picture.proportional, 1.0);
        // Straight from the source, as a window without renditions would decode it.
        reader.setScaledSize(size);
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        const QString target =
            out.filePath(zorvi::ui::ArtworkRenditionPath(picture.path, size).mid(2));
        QDir().mkpath(QFileInfo(target).path());
        QImageWriter writer(target, "png");
        writer.setQuality(0);  // the smallest file
        if (image.isNull() || !writer.write(image)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(target), qPrintable(writer.errorString()));
            return 1;
        }
        std::printf("%s\n", qPrintable(target));
    }
    return 0;
}
