/*
 * Renders a finished track list as one string, either GPX or CSV. Both functions walk tracks,
 * segments and points in the order given, without sorting or dropping any, and pass every decimal
 * number through FixedText. Nothing is written to disk here.
 */
#include "export/GpsFiles.h"

#include "SourceCtx/KmlDocument.h"
#include "export/ExportText.h"

namespace {

// The gpxtpx prefix declared here is used by every point, so the two must stay in step; GpxText
// closes the gpx element left open.
constexpr const char* kGpxHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"ORBPlayer\" xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
    "  xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\"\n"
    "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
    "  xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd "
    "http://www.garmin.com/xmlschemas/TrackPointExtension/v2 "
    "https://www8.garmin.com/xmlschemas/TrackPointExtensionv2.xsd\">\n";

// Speed is held in km/h and divided by 3.6 for metres per second: 90 km/h is written as 25.000.
// The time element is omitted when the point has none.
void AppendGpxPoint(std::string& out, const TrackPoint& point) {
    out += "   <trkpt lat=\"" + FixedText(point.latitude, 6) + "\" lon=\"" + FixedText(point.longitude, 6) + "\">";
    if (point.timeMs) out += "<time>" + PointTimeText(*point.timeMs) + "</time>";
    out += "<extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>" + FixedText(point.speedKmh / 3.6, 3) +
           "</gpxtpx:speed><gpxtpx:course>" + FixedText(point.course, 1) +
           "</gpxtpx:course></gpxtpx:TrackPointExtension></extensions></trkpt>\n";
}

}  // namespace

std::string GpxText(const std::vector<GpsTrack>& tracks) {
    std::string out = kGpxHead;
    for (const GpsTrack& track : tracks) {
        out += " <trk>\n  <name>" + XmlEscaped(track.name) + "</name>\n";
        for (const GpsSegment& segment : track.segments) {
            out += "  <trkseg>\n";
            for (const TrackPoint& point : segment.points) AppendGpxPoint(out, point);
            out += "  </trkseg>\n";
        }
        out += " </trk>\n";
    }
    return out + "</gpx>\n";
}

std::string GpsCsvText(const std::vector<GpsTrack>& tracks) {
    std::string out = "track,track_name,segment,recording,frame,time,latitude,longitude,speed_kmh,course_deg\n";
    for (size_t t = 0; t < tracks.size(); ++t) {
        // The leading fields are built once per track and once per segment, then repeated on each
        // point's line. A track or segment without points adds no line but still uses up its
        // number.
        const std::string trackFields = std::to_string(t + 1) + "," + CsvField(tracks[t].name) + ",";
        for (size_t s = 0; s < tracks[t].segments.size(); ++s) {
            const GpsSegment& segment = tracks[t].segments[s];
            const bool ofRecording = !segment.recording.empty();
            const std::string segmentFields =
                trackFields + std::to_string(s + 1) + "," + CsvField(segment.recording) + ",";
            for (const TrackPoint& point : segment.points) {
                // Without a recording name the frame field stays empty, while its comma keeps the
                // columns aligned.
                out += segmentFields + (ofRecording ? std::to_string(point.frame) : std::string()) + ",";
                out += (point.timeMs ? PointTimeText(*point.timeMs) : std::string()) + ",";
                out += FixedText(point.latitude, 6) + "," + FixedText(point.longitude, 6) + ",";
                out += FixedText(point.speedKmh, 2) + "," + FixedText(point.course, 1) + "\n";
            }
        }
    }
    return out;
}
