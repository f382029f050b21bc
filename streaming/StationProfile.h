#pragma once

#include <QString>
#include <cstdlib>

// The station's fixed data. The streaming host is a build option that the
// environment variable ZORVI_STATION_HOST overrides (a host, or host:port).
namespace zorvi::station {

inline constexpr const char* kCaption = "Zorvi 96,8 FM";
inline constexpr const char* kFullName = "Radio Zorvi 96,8 FM";
// The application id: the desktop entry's name, the icon's and the media-player interface's.
inline constexpr const char* kApplicationId = "pl.zorvi.RadioZorvi";
inline constexpr const char* kScheme = "http://";
inline constexpr int kPort = 10140;
inline constexpr const char* kPlayPath = "/listen.pls?sid=";
inline constexpr const char* kStatisticsPath = "/stats?sid=";
inline constexpr int kDefaultStreamId = 1;

#ifndef ZORVI_STATION_HOST_DEFAULT
#define ZORVI_STATION_HOST_DEFAULT "localhost"
#endif

inline QString Host() {
    const char* fromEnvironment = std::getenv("ZORVI_STATION_HOST");
    if (fromEnvironment && *fromEnvironment) return QString::fromUtf8(fromEnvironment);
    return QStringLiteral(ZORVI_STATION_HOST_DEFAULT);
}

// "http://" + host + ":10140", or the host's own port when the setting has one.
inline QString ServerUrl() {
    const QString host = Host();
    const bool hasPort = host.startsWith('[') ? host.contains("]:") : host.contains(':');
    return QString::fromLatin1(kScheme) + host +
           (hasPort ? QString() : QStringLiteral(":%1").arg(kPort));
}

inline QString PlayUrl(int sid) {
    return ServerUrl() + QString::fromLatin1(kPlayPath) + QString::number(sid);
}

inline QString StatisticsUrl(int sid) {
    return ServerUrl() + QString::fromLatin1(kStatisticsPath) + QString::number(sid);
}

}  // namespace zorvi::station
