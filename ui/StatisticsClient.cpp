/*
 * Fetches a listener count over HTTP and reports a count or an error text through finished().
 * reply_ holds the state: request() sets it, and onFinished() or abort() clears it, so a null
 * reply_ means idle.
 */
#include "ui/StatisticsClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "ui/ListenerCount.h"

namespace zorvi::ui {

StatisticsClient::StatisticsClient(QObject* parent) : QObject(parent) {}

bool StatisticsClient::request(const QUrl& url) {
    if (reply_) return false;
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs_);
    tooLarge_ = false;
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the bytes received are checked too. The
        // flag goes up before abort(), which itself raises finished() and so leads into
        // onFinished().
        if ((received > kSizeLimit || total > kSizeLimit) && reply_ && !tooLarge_) {
            tooLarge_ = true;
            reply_->abort();
        }
    });
    connect(reply_, &QNetworkReply::finished, this, [this] { onFinished(); });
    return true;
}

void StatisticsClient::abort() {
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    // Disconnected first, or abort() would come back through onFinished().
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void StatisticsClient::onFinished() {
    QNetworkReply* reply = reply_;
    if (!reply) return;
    // Cleared before the result is emitted, so a receiver can start the next request at once.
    reply_ = nullptr;
    reply->deleteLater();

    // Tested first, as the size abort also ends in OperationCanceledError and would read as a
    // timeout.
    if (tooLarge_) {
        emit finished({},
                      QStringLiteral("Odpowiedź serwera przekracza %1 bajtów.").arg(kSizeLimit));
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Only the transfer limit cancels a request.
        emit finished(
            {}, QStringLiteral("Serwer nie odpowiedział w ciągu %1 s.").arg(timeoutMs_ / 1000.0));
    } else if (reply->error() != QNetworkReply::NoError) {
        emit finished({}, reply->errorString());
    } else {
        const ListenerCountResult parsed = ParseListenerCount(reply->readAll());
        emit finished(parsed.ok ? parsed.count : QString(), parsed.ok ? QString() : parsed.error);
    }
}

}  // namespace zorvi::ui
