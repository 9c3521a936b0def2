// KmlDocument: a GPS track as a KML 2.2 document, written the way the card
// jobs write it: one Placemark with an icon style and a LineString whose
// coordinates are one "%f,%f,30" line per position (longitude, latitude,
// six decimals, whatever the locale). Lines end in CR LF.
//
// The positions whose sample carries a real fix time (bytes 23-28, the
// recorder's local time read in the PC's time zone) also go into a second
// Placemark of the same name behind the first: a gx:Track with one <when>
// (UTC) and one <gx:coord> per position, so that map programs can replay
// the drive. The gx namespace is declared on the gx:Track element itself,
// so the document head stays as readers of the plain track know it, and a
// reader that does not know gx:Track still finds the LineString. A document
// without timed positions has no gx:Track.
//
//   KmlDocument kml;
//   if (!kml.Create(path, name, iconUrl)) ...   // writes the head
//   kml.AddSample(sample, true);                 // per GPS sample
//   if (!kml.Finish()) ...                       // the tail; false on any write failure
//
// The name goes into `name` and `description`; it and the icon URL are
// escaped for XML. A document that cannot be completed is removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A position in degrees.
struct KmlPosition {
    double latitude = 0;
    double longitude = 0;
};

// The position of a 32-byte GPS sample: status 'A' (NMEA degrees and
// minutes, south and west negative — any hemisphere byte but 'N'/'E'
// negates), and with `acceptDecimal` status 'B' (decimal degrees, no sign
// applied); nothing for other statuses or a short sample.
std::optional<KmlPosition> KmlPositionOf(std::span<const uint8_t> sample, bool acceptDecimal);

// "&", "<", ">", '"' and "'" as XML entities; text that is not UTF-8 is read
// as Windows-1252 first.
std::string XmlEscaped(const std::string& text);

class KmlDocument {
public:
    KmlDocument() = default;
    ~KmlDocument();
    KmlDocument(const KmlDocument&) = delete;
    KmlDocument& operator=(const KmlDocument&) = delete;

    // Creates (replaces) `path` and writes the head. False when the file
    // cannot be created or written; errno tells why.
    bool Create(const std::string& path, const std::string& name, const std::string& iconUrl);
    // One coordinate line per usable sample; false once a write failed.
    bool AddSample(std::span<const uint8_t> sample, bool acceptDecimal);
    // The tail, then closes the file. False (and the file removed) when any
    // write failed.
    bool Finish();
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Path() const { return path_; }

private:
    bool Write(const std::string& text);
    void Abandon();
    // The gx:Track Placemark of the timed positions; empty without any.
    std::string TimedTrack() const;

    struct TimedPosition {
        int64_t utcSeconds = 0;
        KmlPosition position;
    };

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string escapedName_;
    std::vector<TimedPosition> timed_;
    bool failed_ = false;
};
