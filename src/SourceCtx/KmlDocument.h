// KmlDocument: a GPS track as a KML 2.2 document, written the way the card
// jobs write it: one Placemark with an icon style and a LineString whose
// coordinates are one "%f,%f,30" line per position (longitude, latitude,
// six decimals, whatever the locale). Lines end in CR LF.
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

    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
};
