// GpsPanel: the GPS panel of the main window, above the video — the GPS
// status picture, the longitude, latitude and speed read-outs with the
// white "Speed : " caption (string 339), the speed-unit buttons 1119 and
// 1120 and the compass. The main window builds it when its skin enables
// GPS features; GpsReadout (frontend/GpsReadout.h) decides every text,
// colour, picture and state, the panel paints them.
//
// Places (main window client coordinates, from the skin record; building
// the panel shifts the record's status picture and unit buttons with
// ShiftForGpsPanel, so m = 216 with the default record):
//   status picture 200 / 201   the record's status rectangle, (200, 12) 36 x 24
//   longitude, latitude        (m + 30, 20) and (m + 110, 20), 70 x 16
//   "Speed : "                 (m + 190, 20), 60 x 16, white
//   speed                      (m + 250, 20), 70 x 16
//   unit buttons 1119 / 1120   the record's places for them, (m + 300, 19)
//   compass 248 ... 255        the record's compass rectangle, one pixel higher
// Texts are "Arial" 8 pt; each read-out is painted, trailing blanks
// included, on black in its colour while the model says the read-outs are
// painted (GPS-info flag on and panel shown).
//
// The panel is a transparent child of the main window that spans these
// places; mouse events pass through it to what lies below (the window's
// body, the view-size buttons). The unit buttons ("ctl_1119", "ctl_1120")
// are skinned buttons (CVxSkinButton, pictures 202 and 203) that the panel
// makes as children of the main window itself, so the window's layout
// places them like every other button (CObjLayout puts them at the record's
// places); the window makes no buttons 1119 and 1120 of its own. The panel
// shows one of them at a time and takes their clicks: 1119 while km/h
// switches to mph, 1120 while mph back to km/h.
//
// What the main window calls, per message and command:
//   UM_GPS_SAMPLE          GpsSample(the event's GpsValEntry)
//   UM_GPS_CLEAR           GpsClear()
//   map command (open)     FlipInfoFlag(), then ShowGpsPanel(flag)
//   map window closed      ClearInfoFlag(), ShowGpsPanel(false)
//   ToolBox map option     SetMapSource(page)
//   ToolBox GPS option     ShowGpsPanel(show)
//   CloseSource            Blank()
//   language change        ReapplyLanguage()
// and what the panel reports back (signals) for the map window, which it
// does not know:
//   mapPageChanged(page)   the page changed (a sample inside the world-map
//                          box, or SetMapSource): an open map window is
//                          closed and opened again on the new page
//   sampleForMap(sample, infoFlag)  after every UM_GPS_SAMPLE, flag or not:
//                          hand it to an open map window (OnGpsSample)
//   mapReadyAsked()        UM_GPS_CLEAR: set the map window's state to ready
//
// All of it runs on the window's thread.
#pragma once

#include "frontend/GpsReadout.h"
#include "frontend/SkinRecord.h"
#include "VideoCtx/GpsValEntry.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QAbstractButton;

class GpsPanel final : public QWidget {
    Q_OBJECT
public:
    // BuildGpsPanel: the panel and its unit buttons as children of `window`,
    // unit km/h, panel hidden, the all-zero sample shown, compass 252.
    // `infoFlag` and `mapPage` are the GoogleMap ShowInfo and Select
    // settings. Shifts `skin` for the panel (ShiftForGpsPanel).
    GpsPanel(SkinRecord& skin, QWidget& window, bool infoFlag = false, int mapPage = kWorldMapPage);
    ~GpsPanel() override;

    const GpsReadout& Readout() const { return model_; }
    // The panel's places in the main window's client coordinates.
    const GpsPanelPlaces& Places() const { return places_; }
    QRect StatusRect() const { return status_; }
    QRect CompassRect() const { return compass_; }

    void ShowGpsPanel(bool show);
    void ShowGpsInfo(double latitude, double longitude, double speedKmh);
    void GpsSample(const GpsValEntry& sample);
    void GpsClear();
    void Blank();
    // The GPS-info flag (GpsReadout.h): an open request of the map command
    // flips it and returns it; closing the map window clears it.
    bool FlipInfoFlag();
    void ClearInfoFlag();
    // Stores the map page; reports mapPageChanged when it changed.
    void SetMapSource(int page);
    void ReapplyLanguage();

signals:
    void mapPageChanged(int page);
    void sampleForMap(const GpsValEntry& sample, bool infoFlag);
    void mapReadyAsked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PressUnitButton(int controlId);
    // Shows the unit button the model names and hides the other; repaints.
    void Refresh();

    GpsReadout model_;
    GpsPanelPlaces places_;
    QRect status_;
    QRect compass_;
    QPoint origin_;  // the panel's top-left corner in the window
    QPointer<QAbstractButton> mph_;
    QPointer<QAbstractButton> kmh_;
};
