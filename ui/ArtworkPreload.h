#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

class QImageReader;

namespace zorvi::ui {

// The device pixels a picture is decoded to: its box, or for a fitted picture the largest
// whole-pixel size of its own proportions within the box, times the pixel ratio. Empty when
// nothing can be shown.
QSize ArtworkPixelSize(QSize full, QSize box, bool proportional, qreal ratio);

// Where the resources keep a picture of the program's own ready-scaled to `pixelSize`, if they
// do: the window's PNG pictures at a pixel ratio of 1 (bin/make_renditions writes them).
QString ArtworkRenditionPath(const QString& source, QSize pixelSize);

// Decodes the picture `reader` is open on at `pixelSize` device pixels; null on failure. A
// rendition of that size is read instead where the resources have one; otherwise the reader
// scales while decoding where the format allows (JPEG), so no full-size copy is kept.
QImage DecodeArtwork(QImageReader& reader, QSize pixelSize);

// Decodes the window's pictures on two worker threads while the program goes on starting:
// the 512 x 512 sources of the icons cost most of the start-up otherwise. To be made after
// the application object and ended before it. Entries are keyed by path and device size and are
// taken once; a picture asked for at another size (a screen of another pixel ratio) is decoded by
// its caller.
//
// One preload is active at a time. Take() may be called from any thread.
class ArtworkPreload {
public:
    struct Picture {
        QString path;
        QSize box;  // logical pixels
        bool proportional = false;
    };

    ArtworkPreload(std::vector<Picture> pictures, qreal ratio);
    ~ArtworkPreload();  // waits for the workers, whose pictures are then dropped
    ArtworkPreload(const ArtworkPreload&) = delete;
    ArtworkPreload& operator=(const ArtworkPreload&) = delete;

    // The active preload's picture of `path` at `pixelSize`, waiting while it is being decoded;
    // nullopt when there is none (no preload, another size, already taken, or unreadable).
    static std::optional<QImage> Take(const QString& path, QSize pixelSize);

    struct State;  // opaque: the entries and the workers

private:
    State* state_;
};

}  // namespace zorvi::ui
