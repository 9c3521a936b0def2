/*
 * Shows what the GPS model holds and passes samples and map pages on as signals. Calls that alter
 * the picture change model_ first and then schedule a repaint, so paintEvent only reads the model.
 * Places are kept in the window's coordinates, and origin_ turns them into the widget's own when
 * painting. The two unit buttons are siblings of the panel, not children, so their visibility and
 * their deletion are handled here by hand.
 */
#include "gui/panels/GpsPanel.h"

#include "gui/skin/CVxSkinButton.h"
#include "gui/skin/QtConversions.h"
#include "gui/skin/SkinPictureSource.h"
#include "frontend/SkinControls.h"
#include "app/StringCatalogue.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

const QColor kCaptionColour(Qt::white);
const QColor kReadoutBackground(Qt::black);

// The read-outs and the caption: "Arial" at 8 points (fontconfig gives
// Liberation Sans, which has Arial's metrics).
QFont ReadoutFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    font.setWeight(QFont::Normal);
    return font;
}

QPixmap Picture(int bitmapId, qreal scale) { return SkinPictureSource::Shared().Bitmap(bitmapId, scale).Frame(0); }

}  // namespace

GpsPanel::GpsPanel(SkinRecord& skin, QWidget& window, bool infoFlag, int mapPage)
    : QWidget(&window), model_(infoFlag, mapPage) {
    // Must come first: it changes the skin record, and the status rectangle and button places read
    // below have to be the shifted ones.
    const int m = ShiftForGpsPanel(skin);
    places_ = GpsPanelLayout(m);
    status_ = ToQRect(skin.gpsStatus);
    compass_ = ToQRect(skin.compass.Moved(0, -1));
    const QRect area = status_ | compass_ | ToQRect(places_.longitude) | ToQRect(places_.latitude) |
                       ToQRect(places_.caption) | ToQRect(places_.speed);
    origin_ = area.topLeft();
    setGeometry(area);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);

    for (const int id : {ctl::kUnitMph, ctl::kUnitKmh}) {
        auto* button = new CVxSkinButton(id, &window);
        button->SetImage(ButtonPictureId(id, false, false));
        // The places are indexed by the control ID's distance from ctl::kDelete, so both unit IDs
        // must lie at or above it and inside the array.
        const LayoutPoint place = skin.skinButtons[static_cast<size_t>(id - ctl::kDelete)];
        button->move(place.x, place.y);
        connect(button, &QAbstractButton::clicked, this, [this, id] { PressUnitButton(id); });
        (id == ctl::kUnitMph ? mph_ : kmh_) = button;
    }
    Refresh();
}

// The window is the buttons' parent, so they would outlive the panel. If the window has destroyed
// a button first, its QPointer is null and the delete does nothing.
GpsPanel::~GpsPanel() {
    delete mph_;
    delete kmh_;
}

void GpsPanel::Refresh() {
    const int shown = model_.UnitButton();
    if (mph_) mph_->setVisible(shown == ctl::kUnitMph);
    if (kmh_) kmh_->setVisible(shown == ctl::kUnitKmh);
    update();
}

void GpsPanel::ShowGpsPanel(bool show) {
    model_.ShowGpsPanel(show);
    Refresh();
}

void GpsPanel::ShowGpsInfo(double latitude, double longitude, double speedKmh) {
    model_.ShowGpsInfo(latitude, longitude, speedKmh);
    update();
}

void GpsPanel::GpsSample(const GpsValEntry& sample) {
    const GpsReadout::SampleResult result = model_.GpsSample(sample);
    // Reported before the sample, so a directly connected listener that reopens its map on the new
    // page has done so when the sample arrives.
    if (result.mapPageChanged) emit mapPageChanged(model_.MapPage());
    if (result.applied) update();
    emit sampleForMap(sample, model_.InfoFlag());
}

void GpsPanel::GpsClear() { emit mapReadyAsked(); }

void GpsPanel::Blank() {
    model_.Blank();
    update();
}

bool GpsPanel::FlipInfoFlag() {
    const bool on = model_.FlipInfoFlag();
    update();
    return on;
}

void GpsPanel::ClearInfoFlag() {
    model_.ClearInfoFlag();
    update();
}

void GpsPanel::SetMapSource(int page) {
    if (model_.SetMapSource(page)) emit mapPageChanged(page);
}

// The caption is looked up again at each paint that shows it, so a repaint is enough to change its
// language.
void GpsPanel::ReapplyLanguage() { update(); }

void GpsPanel::PressUnitButton(int controlId) {
    model_.PressUnitButton(controlId);
    Refresh();
}

void GpsPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With origin_ at (200, 12), for example, a read-out placed at (246, 20) lands at (46, 8) in
    // the widget.
    painter.translate(-origin_);  // paint in the window's coordinates
    const qreal scale = devicePixelRatioF();

    if (const int status = model_.StatusPicture(); status != 0)
        painter.drawPixmap(status_.topLeft(), Picture(status, scale));
    painter.drawPixmap(compass_.topLeft(), Picture(model_.Compass(), scale));

    painter.setFont(ReadoutFont());
    const QFontMetrics metrics(painter.font());
    constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    if (model_.Shown()) {
        painter.setPen(kCaptionColour);
        painter.drawText(ToQRect(places_.caption), kTextFlags, QString::fromStdString(LoadLangString(kTextSpeedLabel)));
    }
    // With the panel shown but the GPS-info flag off, the caption above still appears and only the
    // values are left out.
    if (!model_.ReadoutsPainted()) return;
    // The black cell follows the measured text but is cut to the place: in a place 70 pixels wide,
    // text of 50 blackens 50 and text of 90 blackens 70.
    const auto readout = [&](const LayoutRect& place, const GpsReadout::Readout& shown) {
        const QRect rect = ToQRect(place);
        const QString text = QString::fromStdString(shown.text);
        // The text cell, trailing blanks included, is black.
        painter.fillRect(QRect(rect.topLeft(), QSize(std::min(metrics.horizontalAdvance(text), rect.width()),
                                                     std::min(metrics.height(), rect.height()))),
                         kReadoutBackground);
        painter.setPen(ToQColor(shown.colour));
        painter.drawText(rect, kTextFlags, text);
    };
    readout(places_.longitude, model_.Longitude());
    readout(places_.latitude, model_.Latitude());
    readout(places_.speed, model_.Speed());
}
