/*
 * Writes a KML file in one forward pass while collecting the timed positions in memory for a
 * second Placemark at the end. Create writes the head and leaves a LineString open, AddSample
 * appends to it, NewSegment only asks for a break, and Finish closes the open elements in reverse
 * order and adds the timed track. All output passes through Write, and the first failure sticks in
 * failed_, so callers may ignore single results and rely on Finish. After a failure the file is
 * gone, but Path() and Error() still describe it.
 */
#include "SourceCtx/KmlDocument.h"

#include "app/TextEncoding.h"
#include "base/RecorderTime.h"
#include "storage/CardLayout.h"

#include <algorithm>
#include <cerrno>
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
    "</Style>\n";
constexpr const char* kLineStart = "<LineString>\n<coordinates>\n";
constexpr const char* kLineEnd = "</coordinates>\n</LineString>\n";
constexpr const char* kLinesStart = "<MultiGeometry>\n";
constexpr const char* kLinesEnd = "</MultiGeometry>\n";
constexpr const char* kTail = "</Folder>\n</Document>\n</kml>\n";
constexpr const char* kGxNamespace = " xmlns:gx='http://www.google.com/kml/ext/2.2'";

// Expects text with bare "\n"; a "\r\n" passed in would come out with two CRs.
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
    // The digit count keeps the fraction's leading zeros. For example whole 4530, fraction 5000
    // and 4 digits give 45 + 30.5 / 60 = 45.508333, while fraction 5 with 4 digits adds only
    // 0.0005 minutes.
    return std::floor(whole / 100) + ((whole % 100) + fraction / std::pow(10.0, digits)) / 60.0;
}

void AppendFixed(std::string& out, double value) {
    char text[64];
    // std::to_chars ignores the locale, so the decimal sign stays a point and cannot be confused
    // with the comma between coordinates. It writes no terminating zero, hence the append up to
    // result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    out.append(text, result.ptr);
}

}  // namespace

std::optional<KmlPosition> KmlPositionOf(std::span<const uint8_t> sample, bool acceptDecimal) {
    // This check also covers AddSample, which reads bytes 23 to 28 of the sample once a position
    // has been returned.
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
    if (status == 'B' && acceptDecimal) {
        // The recorder marks the hemisphere of decimal positions too; a
        // position south or west of zero is negative, as the player shows it.
        const auto southOrWest = [](uint8_t hemisphere) { return hemisphere == 'S' || hemisphere == 'W'; };
        KmlPosition position{latWhole + latFraction / std::pow(10.0, latDigits),
                             lonWhole + lonFraction / std::pow(10.0, lonDigits)};
        if (southOrWest(sample[8])) position.latitude = -position.latitude;
        if (southOrWest(sample[14])) position.longitude = -position.longitude;
        return position;
    }
    return std::nullopt;
}

std::string XmlEscaped(const std::string& text) {
    const std::string utf8 = IsValidUtf8(text) ? text : DecodeTextFile(text);
    std::string out;
    // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above and match none of the cases.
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

KmlDocument::~KmlDocument() { Discard(); }

// Writes nothing once a write has failed or when no file is open. Success means that stdio took
// the bytes; a full disk may only show when Finish flushes.
bool KmlDocument::Write(const std::string& text) {
    if (failed_ || !file_) return false;
    const std::string bytes = WithCrLf(text);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Failed();
    return !failed_;
}

void KmlDocument::Failed() {
    // errno has to be read right after the failing call, and later failures must not overwrite the
    // first cause.
    if (!failed_) error_ = errno;
    failed_ = true;
}

// Closes before removing, since Windows refuses to delete a file that is open this way. Clearing
// file_ makes a second call, or the destructor after Finish, do nothing.
void KmlDocument::Discard() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
}

bool KmlDocument::Create(const std::string& path, const std::string& name, const std::string& iconUrl, KmlLines lines) {
    // Must run before path_ changes, because it removes the file that path_ names: a document
    // still open here is dropped unfinished.
    Discard();
    path_ = path;
    failed_ = false;
    error_ = 0;
    timed_.clear();
    lines_ = lines;
    line_ = 0;
    lineHasPoint_ = false;
    newLineWanted_ = false;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = errno;
        return false;
    }
    // Kept as a member because TimedTrack writes the same name again at the end.
    escapedName_ = XmlEscaped(name);
    std::string head = kHeadStart;
    head += "<name>" + escapedName_ + "</name>\n";
    head += "<description>" + escapedName_ + "</description>\n";
    head += "<Style>\n<IconStyle>\n<Icon>\n";
    head += "<href>" + XmlEscaped(iconUrl) + "</href>\n";
    head += kStyleEnd;
    if (lines_ == KmlLines::kPerSegment) head += kLinesStart;
    head += kLineStart;
    if (Write(head)) return true;
    Discard();
    return false;
}

bool KmlDocument::AddSample(std::span<const uint8_t> sample, bool acceptDecimal) {
    const std::optional<KmlPosition> position = KmlPositionOf(sample, acceptDecimal);
    // An unusable sample is no failure. It also leaves a wanted line break pending for the next
    // sample that has a position.
    if (!position) return !failed_;
    std::string line;
    if (newLineWanted_ && lineHasPoint_) {
        line = std::string(kLineEnd) + kLineStart;
        ++line_;
        lineHasPoint_ = false;
    }
    newLineWanted_ = false;
    lineHasPoint_ = true;
    AppendFixed(line, position->longitude);
    line.push_back(',');
    AppendFixed(line, position->latitude);
    line += ",30\n";
    // A sample without a valid time still draws its point in the LineString and is missing only
    // from the timed track.
    const std::optional<int64_t> time = CheckedRecorderTimeValue(sample.subspan<23, 6>());
    if (time) timed_.push_back({*time, *position, line_});
    return Write(line);
}

void KmlDocument::NewSegment() { newLineWanted_ = lines_ == KmlLines::kPerSegment; }

// Builds one gx:Track per run of positions with equal line numbers. Runs are enough because line_
// only grows, so the positions of one drive lie next to each other in timed_. The namespace is
// declared once, on the outermost gx element.
std::string KmlDocument::TimedTrack() const {
    if (timed_.empty()) return {};
    const bool multi = lines_ == KmlLines::kPerSegment;
    std::string track = "<Placemark>\n<name>" + escapedName_ + "</name>\n";
    if (multi) track += std::string("<gx:MultiTrack") + kGxNamespace + ">\n";
    for (auto begin = timed_.begin(); begin != timed_.end();) {
        const auto end =
            std::find_if(begin, timed_.end(), [&](const TimedPosition& p) { return p.line != begin->line; });
        track += multi ? std::string("<gx:Track>\n") : std::string("<gx:Track") + kGxNamespace + ">\n";
        // The n-th <when> belongs to the n-th <gx:coord>, so both loops must cover the same range
        // in the same order.
        for (auto point = begin; point != end; ++point)
            track += "<when>" + UtcTimeText(point->utcSeconds) + "</when>\n";
        for (auto point = begin; point != end; ++point) {
            track += "<gx:coord>";
            AppendFixed(track, point->position.longitude);
            // gx:coord separates its values with spaces, unlike the commas in the LineString
            // coordinates.
            track.push_back(' ');
            AppendFixed(track, point->position.latitude);
            track += " 30</gx:coord>\n";
        }
        track += "</gx:Track>\n";
        begin = end;
    }
    if (multi) track += "</gx:MultiTrack>\n";
    return track + "</Placemark>\n";
}

bool KmlDocument::Finish() {
    if (!file_) return false;
    std::string tail = kLineEnd;
    if (lines_ == KmlLines::kPerSegment) tail += kLinesEnd;
    // The result can be ignored, as a failure is kept in failed_ and checked below.
    Write(tail + "</Placemark>\n" + TimedTrack() + kTail);
    // Flushing first brings out errors of buffered bytes while Discard can still close and remove
    // the file.
    if (std::fflush(file_) != 0 || std::ferror(file_)) Failed();
    if (failed_) {
        Discard();
        return false;
    }
    const bool closed = std::fclose(file_) == 0;
    if (!closed) error_ = errno;
    // The stream is gone even when fclose fails, so it must not be closed again. Discard would do
    // nothing from here on, which is why the file is removed directly.
    file_ = nullptr;
    if (!closed) std::remove(path_.c_str());
    return closed;
}
