// The on-line check before the map window opens (and while it is open): is
// the computer connected to a network, and does the map site answer?
//
// ConnectedToNetwork answers at once from the network interfaces (one that
// is up and running, other than loopback, with an address): the main window
// asks it with every GPS sample while the map is open. Start asks the map
// site (the GoogleMap/Site setting, MapServices.h) with an HTTP HEAD request
// and returns at once; Finished arrives when the site answered (any HTTP
// answer counts: the site is reachable), failed, or 10 s passed. A site on
// this computer (a loopback address) needs no network connection.
//
// The results and their messages are MapServices.h's MapSiteStatus and
// MapSiteMessage.
#pragma once

#include "frontend/MapServices.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QNetworkReply;

class MapSiteCheck final : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 10000;

    explicit MapSiteCheck(QObject* parent = nullptr);
    ~MapSiteCheck() override;

    // Checks `site`; a check still running is dropped (it reports nothing).
    void Start(const QString& site);

    static bool ConnectedToNetwork();

signals:
    void Finished(MapSiteStatus status);

private:
    void Finish(MapSiteStatus status);
    void FinishLater(MapSiteStatus status);
    void Drop();

    QNetworkAccessManager network_;
    QPointer<QNetworkReply> reply_;
    uint64_t serial_ = 0;  // checks started; a dropped check's late result is not reported
};
