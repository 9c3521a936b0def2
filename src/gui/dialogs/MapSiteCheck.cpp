/*
 * Runs one site check at a time and reports it through Finished after Start has returned. Start
 * first drops the check before it, settles unusable addresses and a missing network without a
 * request, and otherwise sends one whose finished handler gives the result. Each drop raises a
 * serial number, which silences a result still waiting in the event queue.
 */
#include "gui/dialogs/MapSiteCheck.h"

#include "app/DebugPrint.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

bool OnThisComputer(const QUrl& site) {
    const QString host = site.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    // No name is looked up: a host that is not a numeric address gives a null QHostAddress and
    // counts as another computer.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

MapSiteCheck::MapSiteCheck(QObject* parent) : QObject(parent) {}

MapSiteCheck::~MapSiteCheck() { Drop(); }

bool MapSiteCheck::ConnectedToNetwork() {
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        if (!interface.addressEntries().isEmpty()) return true;
    }
    return false;
}

void MapSiteCheck::Drop() {
    ++serial_;
    if (reply_) {
        // Disconnecting comes first because abort() emits finished, which would report the dropped
        // check.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    reply_ = nullptr;
}

void MapSiteCheck::Finish(MapSiteStatus status) {
    DebugTrace("MapSiteCheck: status %d\n", static_cast<int>(status));
    emit Finished(status);
}

// A result known at once still arrives later, as from a request.
void MapSiteCheck::FinishLater(MapSiteStatus status) {
    // If one Start queues a result under serial 5 and another follows before it runs, the serial
    // is 6 by then and the result is discarded. With `this` as context, Qt also discards it when
    // the object is gone.
    QMetaObject::invokeMethod(
        this,
        [this, status, serial = serial_] {
            if (serial == serial_) Finish(status);
        },
        Qt::QueuedConnection);
}

void MapSiteCheck::Start(const QString& site) {
    Drop();
    const QUrl url(site, QUrl::StrictMode);
    const bool web = url.isValid() && !url.host().isEmpty() &&
                     (url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https"));
    if (!web) {
        FinishLater(MapSiteStatus::kLinkFailure);
        return;
    }
    if (!OnThisComputer(url) && !ConnectedToNetwork()) {
        FinishLater(MapSiteStatus::kNotConnected);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_.head(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // A status code exists once the server has answered, so a 404 still means kOnLine; a
        // timeout leaves none and gives kLinkFailure.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        DebugTrace("MapSiteCheck: %s answered %d (%s)\n", reply->url().toDisplayString().toUtf8().constData(),
                   reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                   reply->errorString().toUtf8().constData());
        // Cleared before Finish, so a listener that calls Start from the signal does not abort
        // this finished reply.
        reply_ = nullptr;
        reply->deleteLater();
        Finish(answered ? MapSiteStatus::kOnLine : MapSiteStatus::kLinkFailure);
    });
}
