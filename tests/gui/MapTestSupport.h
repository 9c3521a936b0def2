// Helpers of the map window's tests: a tile server on this computer
// (python3's http.server over PNG tiles drawn at test time), an address
// where nothing answers, questions to a page's script, and the owner that
// records the window's messages.
#pragma once

#include "support/ScratchDir.h"

#include "gui/dialogs/MapWindow.h"

#include <QEvent>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QVariant>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWebEnginePage;

namespace map_test {

// QtWebEngine needs its sandbox off when tests run as root; the program
// itself never turns it off. Call before the QApplication is made.
void PrepareWebEngineForTests();

// Slippy-map tile numbers of a place at `zoom`.
std::pair<int, int> TileOf(double latitude, double longitude, int zoom);

// Serves PNG tiles {zoom}/{x}/{y}.png covering every place in `places`
// with `margin` tiles around them, from a scratch folder.
class TileServer {
public:
    TileServer(const std::vector<std::pair<double, double>>& places, int zoom, int margin = 3);
    ~TileServer();
    TileServer(const TileServer&) = delete;
    TileServer& operator=(const TileServer&) = delete;

    // Waits until python3 reports its port; false when it did not start.
    bool Start();
    QString Site() const;         // "http://127.0.0.1:<port>/"
    QString UrlTemplate() const;  // Site() + "{z}/{x}/{y}.png"
    int TileCount() const { return tileCount_; }

private:
    orb_test::ScratchDir dir_;
    QProcess process_;
    int port_ = 0;
    int tileCount_ = 0;
};

// A local address where nothing listens (a port just given back).
QString AddressWithoutServer();

// Runs `script` in `page` and waits for its value (at most 20 s).
QVariant Js(QWebEnginePage* page, const QString& script);

// The map page's script state (MapPage.state()); empty before the page's
// scripts run.
QVariantMap PageState(CGoogleMapDlg& map);

// A map window for `page` in English with the tiles of `tiles` (a URL
// template; a refused one gives no tiles).
MapWindowConfig TestConfig(int page, const QString& tiles);

// Keeps the messages the map window posts to its owner.
class MessageOwner final : public QObject {
public:
    struct Received {
        uint32_t message = 0;
        int64_t value = 0;
    };
    std::vector<Received> received;
    int CountOf(uint32_t message) const;

protected:
    bool event(QEvent* event) override;
};

}  // namespace map_test

// main() of a map test program: the web engine prepared for tests, then the
// Qt Test run of `TestClass`.
#define ORB_MAP_TEST_MAIN(TestClass)            \
    int main(int argc, char** argv) {           \
        map_test::PrepareWebEngineForTests();   \
        QApplication app(argc, argv);           \
        TestClass test;                         \
        return QTest::qExec(&test, argc, argv); \
    }
