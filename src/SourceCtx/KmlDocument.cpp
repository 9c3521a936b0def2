#include "SourceCtx/KmlDocument.h"

#include "app/TextEncoding.h"
#include "base/RecorderTime.h"
#include "storage/CardLayout.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Lines of the document; "\n" becomes CR LF when written.
constexpr const char* kHeadStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kml xmlns='http://www.opengis.net/kml/2.2'>\n"
    "<Document>\n<Folder>\n<Placemark>\n<visibility>1</visibility>\n";
constexpr const char* kStyleEnd =
    "<w>48</w>\n<h>48</h>\n"
    "</Icon>\n</IconStyle>\n<geomScale>10</geomScale>\n<geomColor>ff0045ff</geomColor>\n"
    "</Style>\n<LineString>\n<coordinates>\n";
constexpr const char* kLineStringEnd = "</coordinates>\n</LineString>\n</Placemark>\n";
constexpr const char* kTail = "</Folder>\n</Document>\n</kml>\n";
constexpr const char* kTimedTrackStart = "<gx:Track xmlns:gx='http://www.google.com/kml/ext/2.2'>\n";

std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 32);
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// Degrees of an NMEA value (d)ddmm with fraction digits.
double NmeaDegrees(uint16_t whole, uint16_t fraction, uint8_t digits) {
    return std::floor(whole / 100) + ((whole % 100) + fraction / std::pow(10.0, digits)) / 60.0;
}

void AppendFixed(std::string& out, double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    out.append(text, result.ptr);
}

}  // namespace

std::optional<KmlPosition> KmlPositionOf(std::span<const uint8_t> sample, bool acceptDecimal) {
    if (sample.size() < 32) return std::nullopt;
    const uint8_t status = sample[2];
    const uint16_t latWhole = ReadLe16(sample, 3), latFraction = ReadLe16(sample, 5);
    const uint16_t lonWhole = ReadLe16(sample, 9), lonFraction = ReadLe16(sample, 11);
    const uint8_t latDigits = sample[7], lonDigits = sample[13];
    if (status == 'A') {
        KmlPosition position{NmeaDegrees(latWhole, latFraction, latDigits),
                             NmeaDegrees(lonWhole, lonFraction, lonDigits)};
        if (sample[8] != 'N') position.latitude = -position.latitude;
        if (sample[14] != 'E') position.longitude = -position.longitude;
        return position;
    }
    if (status == 'B' && acceptDecimal)
        return KmlPosition{latWhole + latFraction / std::pow(10.0, latDigits),
                           lonWhole + lonFraction / std::pow(10.0, lonDigits)};
    return std::nullopt;
}

std::string XmlEscaped(const std::string& text) {
    const std::string utf8 = IsValidUtf8(text) ? text : DecodeTextFile(text);
    std::string out;
    for (char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

KmlDocument::~KmlDocument() { Abandon(); }

bool KmlDocument::Write(const std::string& text) {
    if (failed_ || !file_) return false;
    const std::string bytes = WithCrLf(text);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
    return !failed_;
}

void KmlDocument::Abandon() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
}

bool KmlDocument::Create(const std::string& path, const std::string& name, const std::string& iconUrl) {
    Abandon();
    path_ = path;
    failed_ = false;
    timed_.clear();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    escapedName_ = XmlEscaped(name);
    std::string head = kHeadStart;
    head += "<name>" + escapedName_ + "</name>\n";
    head += "<description>" + escapedName_ + "</description>\n";
    head += "<Style>\n<IconStyle>\n<Icon>\n";
    head += "<href>" + XmlEscaped(iconUrl) + "</href>\n";
    head += kStyleEnd;
    if (Write(head)) return true;
    Abandon();
    return false;
}

bool KmlDocument::AddSample(std::span<const uint8_t> sample, bool acceptDecimal) {
    const std::optional<KmlPosition> position = KmlPositionOf(sample, acceptDecimal);
    if (!position) return !failed_;
    std::string line;
    AppendFixed(line, position->longitude);
    line.push_back(',');
    AppendFixed(line, position->latitude);
    line += ",30\n";
    const std::optional<int64_t> time = CheckedRecorderTimeValue(sample.subspan<23, 6>());
    if (time) timed_.push_back({*time, *position});
    return Write(line);
}

std::string KmlDocument::TimedTrack() const {
    if (timed_.empty()) return {};
    std::string track = "<Placemark>\n<name>" + escapedName_ + "</name>\n" + kTimedTrackStart;
    for (const TimedPosition& point : timed_) track += "<when>" + UtcTimeText(point.utcSeconds) + "</when>\n";
    for (const TimedPosition& point : timed_) {
        track += "<gx:coord>";
        AppendFixed(track, point.position.longitude);
        track.push_back(' ');
        AppendFixed(track, point.position.latitude);
        track += " 30</gx:coord>\n";
    }
    return track + "</gx:Track>\n</Placemark>\n";
}

bool KmlDocument::Finish() {
    if (!file_) return false;
    Write(kLineStringEnd + TimedTrack() + kTail);
    if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
    if (failed_) {
        Abandon();
        return false;
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) std::remove(path_.c_str());
    return closed;
}
