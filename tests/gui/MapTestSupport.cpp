/*
 * Gives the map window's tests a tile server, a way to ask a page for script values and a recorder
 * of posted messages. A TileServer draws its PNG files while it is constructed, then Start() runs
 * python3 over that folder and reads the chosen port from its output. Site() and UrlTemplate()
 * build on that port, so they are of use after Start() has returned true. PageState() goes through
 * Js(), which runs the event loop while it waits, so timers, signals and posted messages of the
 * test are delivered meanwhile.
 */
#include "MapTestSupport.h"

#include "app/Language.h"
#include "gui/core/EngineEvents.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>
#include <numbers>

#include <unistd.h>

namespace map_test {

void PrepareWebEngineForTests() {
    // Chromium does not start as root with its sandbox on. For other users the variable stays as
    // the environment has it.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // No GPU in the test machines: software drawing only.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-gpu-compositing");
}

// Web Mercator: x grows eastward from longitude -180, y grows southward from the northern edge,
// and 2^zoom tiles lie along each axis. Latitude 0, longitude 0 at zoom 1 gives n = 2 and tile (1,
// 1). Nothing is clamped, so the place must lie inside the projection's range.
std::pair<int, int> TileOf(double latitude, double longitude, int zoom) {
    const double n = std::ldexp(1.0, zoom);
    const double radians = latitude * std::numbers::pi / 180.0;
    const int x = static_cast<int>(std::floor((longitude + 180.0) / 360.0 * n));
    const int y = static_cast<int>(std::floor((1.0 - std::asinh(std::tan(radians)) / std::numbers::pi) / 2.0 * n));
    return {x, y};
}

namespace {

// A light street-map-like tile: a pale ground, a grid of "roads" and its
// own number, so a screenshot shows where the tiles lie.
QImage DrawTile(int zoom, int x, int y) {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xEE, 0xEB, 0xE3));
    QPainter painter(&tile);
    painter.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 6));
    // The roads lie at 32, 128 and 224 in both directions.
    for (int k = 32; k < 256; k += 96) {
        painter.drawLine(k, 0, k, 256);
        painter.drawLine(0, k, 256, k);
    }
    painter.setPen(QPen(QColor(0xC8, 0xC4, 0xB8), 1));
    // With a pen one pixel wide, 255 as width and height puts the outline on the tile's outermost
    // pixels, so the borders between tiles show.
    painter.drawRect(0, 0, 255, 255);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawText(QRect(0, 200, 256, 40), Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(zoom).arg(x).arg(y));
    return tile;
}

}  // namespace

// Takes one rectangle of tiles around the places together, so places far apart also bring in the
// tiles between them. One place with margin 2 gives 5 x 5 = 25 tiles, with margin 0 a single tile.
// Without places left stays above right and nothing is drawn.
TileServer::TileServer(const std::vector<std::pair<double, double>>& places, int zoom, int margin) {
    int left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
    for (const auto& [latitude, longitude] : places) {
        const auto [x, y] = TileOf(latitude, longitude, zoom);
        left = std::min(left, x - margin);
        right = std::max(right, x + margin);
        top = std::min(top, y - margin);
        bottom = std::max(bottom, y + margin);
    }
    const QDir root(QString::fromStdString(dir_.path().string()));
    for (int x = left; x <= right; ++x) {
        const QString folder = QStringLiteral("%1/%2").arg(zoom).arg(x);
        // QImage::save does not create folders, so each column's folder must exist first.
        root.mkpath(folder);
        for (int y = top; y <= bottom; ++y) {
            DrawTile(zoom, x, y).save(root.filePath(QStringLiteral("%1/%2.png").arg(folder).arg(y)), "PNG");
            ++tileCount_;
        }
    }
}

// Runs before the members are destroyed, so python3 is stopped while dir_ still exists. It is
// asked to end first and killed after 10 s; the last wait collects the killed process.
TileServer::~TileServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(10000);
    }
}

bool TileServer::Start() {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) return false;
    process_.setProgram(python);
    // Port 0 lets the system pick a free port, so test programs can run side by side. Without -u
    // python would hold back the line with the port, because its output is a pipe.
    process_.setArguments({QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                           QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--directory"), QString::fromStdString(dir_.path().string())});
    // The request log goes to the error channel and must not mix with the output searched for the
    // port.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    if (!process_.waitForStarted(20000)) return false;
    static const QRegularExpression serving(QStringLiteral("port (\\d+)"));
    QByteArray output;
    const QDeadlineTimer deadline(30000);
    // Ends on a port, after 30 s or when python3 exits. The output is gathered across reads,
    // because the line may arrive in pieces.
    while (port_ == 0 && !deadline.hasExpired() && process_.state() == QProcess::Running) {
        if (process_.waitForReadyRead(1000)) output += process_.readAllStandardOutput();
        const QRegularExpressionMatch match = serving.match(QString::fromUtf8(output));
        if (match.hasMatch()) port_ = match.captured(1).toInt();
    }
    return port_ != 0;
}

QString TileServer::Site() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }

QString TileServer::UrlTemplate() const { return Site() + QStringLiteral("{z}/{x}/{y}.png"); }

QString AddressWithoutServer() {
    QTcpServer server;
    // The system picks a free port; port 9 stands in when none can be opened.
    if (!server.listen(QHostAddress::LocalHost)) return QStringLiteral("http://127.0.0.1:9/");
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

QVariant Js(QWebEnginePage* page, const QString& script) {
    bool done = false;
    QVariant result;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    // The answer comes through the event loop, which qWait keeps running. After 20 s without one
    // the result is an invalid QVariant, which reads as 0, false or an empty string.
    const QDeadlineTimer deadline(20000);
    while (!done && !deadline.hasExpired()) QTest::qWait(5);
    return result;
}

QVariantMap PageState(CGoogleMapDlg& map) {
    return Js(map.View()->page(), QStringLiteral("window.MapPage ? MapPage.state() : {}")).toMap();
}

MapWindowConfig TestConfig(int page, const QString& tiles) {
    MapWindowConfig config;
    config.page = page;
    config.language = kLangEnglish;
    config.tiles = TileSourceFor(page, tiles.toStdString());
    return config;
}

int MessageOwner::CountOf(uint32_t message) const {
    return static_cast<int>(
        std::count_if(received.begin(), received.end(), [&](const Received& r) { return r.message == message; }));
}

bool MessageOwner::event(QEvent* event) {
    // Only these event types may be cast to EngineEvent; others take QObject's usual path.
    if (!EngineEvent::IsEventType(static_cast<uint32_t>(event->type()))) return QObject::event(event);
    const auto* engine = static_cast<EngineEvent*>(event);
    received.push_back({engine->Message(), engine->Value()});
    return true;
}

}  // namespace map_test
