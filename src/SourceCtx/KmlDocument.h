// KmlDocument: a GPS track as a KML 2.2 document, written the way the card
// jobs write it: one Placemark with an icon style and a LineString whose
// coordinates are one "%f,%f,30" line per position (longitude, latitude,
// six decimals, whatever the locale). Lines end in CR LF.
//
// A document of separate drives (KmlLines::kPerSegment, the GPS log's days)
// keeps them apart: the Placemark holds a MultiGeometry with one LineString
// per drive (NewSegment starts the next one), so that no map joins the end
// of one drive to the start of the next with a straight line. A drive
// without a position adds no LineString.
//
// The positions whose sample carries a real fix time (bytes 23-28, the
// recorder's local time read in the PC's time zone) also go into a second
// Placemark of the same name behind the first: a gx:Track with one <when>
// (UTC) and one <gx:coord> per position, so that map programs can replay
// the drive. The gx namespace is declared on the gx:Track element itself,
// so the document head stays as readers of the plain track know it, and a
// reader that does not know gx:Track still finds the LineString. A document
// without timed positions has no gx:Track; a document of separate drives
// has a gx:MultiTrack with one gx:Track per drive instead.
//
//   KmlDocument kml;
//   if (!kml.Create(path, name, iconUrl)) ...   // writes the head
//   kml.AddSample(sample, true);                 // per GPS sample
//   kml.NewSegment();                            // kPerSegment: the next drive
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

// How the positions of a document are drawn: one line, or one per drive.
enum class KmlLines { kOne, kPerSegment };

// A position in degrees.
struct KmlPosition {
    double latitude = 0;
    double longitude = 0;
};

// The position of a 32-byte GPS sample: status 'A' (NMEA degrees and
// minutes, south and west negative — any hemisphere byte but 'N'/'E'
// negates), and with `acceptDecimal` status 'B' (decimal degrees, negative
// when the hemisphere byte is 'S' or 'W', as the player shows them);
// nothing for other statuses or a short sample.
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
    // cannot be created or written; Error() tells why.
    bool Create(const std::string& path, const std::string& name, const std::string& iconUrl,
                KmlLines lines = KmlLines::kOne);
    // One coordinate line per usable sample; false once a write failed.
    bool AddSample(std::span<const uint8_t> sample, bool acceptDecimal);
    // kPerSegment: the positions that follow belong to a new line (nothing
    // changes while the current line has no position). kOne: no effect.
    void NewSegment();
    // The tail, then closes the file. False (and the file removed) when any
    // write failed.
    bool Finish();
    // Closes and removes the file unfinished (nothing when none is open).
    void Discard();
    bool IsOpen() const { return file_ != nullptr; }
    // The errno of the first failure (creating or writing the file); 0 without one.
    int Error() const { return error_; }
    const std::string& Path() const { return path_; }

private:
    bool Write(const std::string& text);
    // Marks the document failed, keeping the errno of the first failure.
    void Failed();
    // The gx:Track Placemark of the timed positions; empty without any.
    std::string TimedTrack() const;

    struct TimedPosition {
        int64_t utcSeconds = 0;
        KmlPosition position;
        int line = 0;  // the line (drive) it belongs to
    };

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string escapedName_;
    std::vector<TimedPosition> timed_;
    KmlLines lines_ = KmlLines::kOne;
    int line_ = 0;  // the current line
    bool lineHasPoint_ = false;
    bool newLineWanted_ = false;
    bool failed_ = false;
    int error_ = 0;
};
