/*
 * Scales pictures to device pixels on worker threads and hands each result out once. The
 * constructor fills the entry list, publishes its State through g_active and only then starts the
 * workers, which claim entries by an atomic counter and store results under the State's mutex.
 * Take() reaches the active State through g_active, waits for a matching entry and moves its image
 * out.
 */
#include "ui/ArtworkPreload.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zorvi::ui {

QSize ArtworkPixelSize(QSize full, QSize box, bool proportional, qreal ratio) {
    if (full.width() <= 0 || full.height() <= 0) return {};
    int w = box.width();
    int h = box.height();
    if (proportional) {
        // Whole pixels, rounded down, so the picture never exceeds its box.
        h = static_cast<int>(static_cast<qint64>(full.height()) * w / full.width());
        // Too tall when fitted by width, so fitted by height: 200 x 400 in a 100 x 100 box first
        // gives h = 200, then h = 100 and w = 50.
        if (h > box.height()) {
            h = box.height();
            w = static_cast<int>(static_cast<qint64>(full.width()) * h / full.height());
        }
    }
    // Rounding down can reach zero: 1000 x 1 in a box 100 wide gives h = 0.
    if (w <= 0 || h <= 0) return {};
    return (QSizeF(w, h) * ratio).toSize();
}

QString ArtworkRenditionPath(const QString& source, QSize pixelSize) {
    return QStringLiteral(":/renditions/%1x%2/%3")
        .arg(pixelSize.width())
        .arg(pixelSize.height())
        .arg(QFileInfo(source).fileName());
}

QImage DecodeArtwork(QImageReader& reader, QSize pixelSize) {
    // Decoding the 512 x 512 icons and the logo to scale them down was most of the start-up's
    // work; the renditions are a few hundred bytes each.
    if (reader.fileName().startsWith(u':')) {
        const QString rendition = ArtworkRenditionPath(reader.fileName(), pixelSize);
        if (QFile::exists(rendition)) {
            QImage image(rendition);
            if (image.size() == pixelSize) return image;
        }
    }
    // Also the way out when a rendition exists but is unreadable or of another size.
    reader.setScaledSize(pixelSize);
    return reader.read();
}

namespace {

constexpr int kWorkers = 2;

struct Entry {
    ArtworkPreload::Picture picture;  // fixed before the workers start
    // Guarded by State::mutex:
    QSize pixelSize;  // set by the worker before `done`
    QImage image;
    bool done = false;
    bool taken = false;
};

}  // namespace

struct ArtworkPreload::State {
    std::mutex mutex;  // guards each Entry's results
    std::condition_variable decoded;
    std::vector<Entry> entries;
    std::atomic<size_t> next{0};
    qreal ratio = 1;
    std::vector<std::thread> workers;

    void work() {
        // Each index goes to one worker; the list itself is read without the lock because it no
        // longer grows.
        for (size_t i = next++; i < entries.size(); i = next++) {
            const ArtworkPreload::Picture& picture = entries[i].picture;
            QImageReader reader(picture.path);
            const QSize size =
                ArtworkPixelSize(reader.size(), picture.box, picture.proportional, ratio);
            QImage image = size.isEmpty() ? QImage() : DecodeArtwork(reader, size);
            {
                std::lock_guard lock(mutex);
                entries[i].pixelSize = size;
                entries[i].image = std::move(image);
                // Set after a failed decode too, or Take() would wait for this entry forever.
                entries[i].done = true;
            }
            decoded.notify_all();
        }
    }
};

namespace {

std::mutex g_activeMutex;  // guards g_active; taken before any State::mutex
ArtworkPreload::State* g_active = nullptr;

}  // namespace

ArtworkPreload::ArtworkPreload(std::vector<Picture> pictures, qreal ratio) : state_(new State) {
    state_->ratio = ratio;
    for (Picture& picture : pictures)
        state_->entries.push_back({std::move(picture), {}, {}, false, false});
    {
        std::lock_guard lock(g_activeMutex);
        // A preload made while another is active still decodes, but Take() does not see it.
        if (!g_active) g_active = state_;
    }
    const int workers = std::min<int>(kWorkers, static_cast<int>(state_->entries.size()));
    for (int i = 0; i < workers; ++i) state_->workers.emplace_back([s = state_] { s->work(); });
}

ArtworkPreload::~ArtworkPreload() {
    {
        // Take() holds this mutex throughout, so the lock waits for a running call, and later
        // calls find no active preload before the State is deleted.
        std::lock_guard lock(g_activeMutex);
        if (g_active == state_) g_active = nullptr;
    }
    for (std::thread& worker : state_->workers) worker.join();
    delete state_;
}

std::optional<QImage> ArtworkPreload::Take(const QString& path, QSize pixelSize) {
    // The active preload cannot end while g_activeMutex is held.
    std::lock_guard activeLock(g_activeMutex);
    State* state = g_active;
    if (!state) return std::nullopt;
    std::unique_lock lock(state->mutex);
    for (Entry& entry : state->entries) {
        if (entry.picture.path != path || entry.taken) continue;
        // Releases the State's mutex so that a worker can store its result; g_activeMutex stays
        // held, so no other Take() can claim the entry meanwhile.
        state->decoded.wait(lock, [&] { return entry.done; });
        if (entry.pixelSize != pixelSize || entry.image.isNull()) continue;
        entry.taken = true;
        return std::move(entry.image);
    }
    return std::nullopt;
}

}  // namespace zorvi::ui
