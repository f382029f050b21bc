// The listener-count request to the station's statistics page: one request at
// a time, bounded in size and time, parsed off the window. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace zorvi::ui {

class StatisticsClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSizeLimit = 1024 * 1024;

    explicit StatisticsClient(QObject* parent = nullptr);

    // False while a request runs: the caller's click is then ignored.
    bool request(const QUrl& url);
    bool running() const { return reply_ != nullptr; }
    // Ends a running request without a result.
    void abort();
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }

signals:
    // Exactly one of the two is meaningful: `error` is empty on success.
    void finished(const QString& count, const QString& error);

private:
    void onFinished();

    QNetworkAccessManager* network_ = nullptr;
    QNetworkReply* reply_ = nullptr;  // the one running request
    bool tooLarge_ = false;
    int timeoutMs_ = 10000;
};

}  // namespace zorvi::ui
