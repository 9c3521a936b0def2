// GPS tracks as GPX and CSV: read back with gpsbabel, ogrinfo and python3's
// csv module and compared with the route the simulator drove; the card's
// GPS log as one track per day; the reasons for writing nothing.
#include "ExportTestSupport.h"

#include "container/KVRecords.h"
#include "export/GpsExport.h"
#include "mkcard/GpsLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace export_test;

namespace {

// What the simulator wrote for one sample with a fix, and when (UTC).
struct Expected {
    mkcard::GpsFix fix;
    std::string utc;  // "2024/05/17 00:30:10" as gpsbabel and ogrinfo write it
    char status;
};

std::string UtcOf(mkcard::DateTime local) {
    // DateTime carries no zone, so the shift from UTC+8 is done by hand: 08:30:10 becomes
    // 00:30:10, and a local time before 08:00 falls on the previous day.
    const mkcard::DateTime utc = local.plusSeconds(-8 * 3600);
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", utc.year, utc.month, utc.day, utc.hour,
                  utc.minute, utc.second);
    return text;
}

// Keeps the order of the samples and drops those with status V, as the exports are expected to do.
// The status stays with each fix because Tolerance depends on it.
std::vector<Expected> FixesOf(const std::vector<mkcard::GpsSample>& samples) {
    std::vector<Expected> fixes;
    for (const mkcard::GpsSample& s : samples)
        if (s.status != mkcard::GpsStatus::V) fixes.push_back({s.fix, UtcOf(s.time), static_cast<char>(s.status)});
    return fixes;
}

// Degrees-and-minutes samples keep 1/10000 minute, decimal ones 1/10000 degree.
double Tolerance(char status) { return status == 'B' ? 6e-5 : 2e-6; }

struct GpsbabelPoint {
    double latitude = 0;
    double longitude = 0;
    std::string utc;
};

std::vector<GpsbabelPoint> ReadWithGpsbabel(const std::string& path) {
    // Reads tracks only (-t) and prints the points as CSV to standard output, with times in UTC
    // (utc=0), so they compare directly with Expected::utc.
    const ProgramResult result =
        RunProgram({"gpsbabel", "-t", "-i", "gpx", "-f", path, "-o", "unicsv,utc=0", "-F", "-"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<GpsbabelPoint> points;
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);
    // The loop below picks fields by position, so the column order is checked first: latitude,
    // longitude, date and time are fields 1 to 4.
    EXPECT_EQ(line.rfind("No,Latitude,Longitude,Date,Time", 0), 0u) << line;
    while (std::getline(lines, line)) {
        // gpsbabel may end lines with CR LF; getline removes only the LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ',')) fields.push_back(field);
        // Skips blank or short lines, which would otherwise be indexed past their end.
        if (fields.size() < 5) continue;
        points.push_back({std::stod(fields[1]), std::stod(fields[2]), fields[3] + " " + fields[4]});
    }
    return points;
}

// The GPX read by ogrinfo: track names, and per track point its track,
// segment, time, speed (m/s) and course from the Garmin extension.
struct OgrPoint {
    // The -1 defaults mark values that ogrinfo did not print, so a missing attribute fails the
    // comparison instead of passing as track or segment 0.
    int track = -1;
    int segment = -1;
    std::string time;
    double speed = -1;
    double course = -1;
    double latitude = 0;
    double longitude = 0;
};
struct OgrGpx {
    std::vector<std::string> trackNames;
    std::vector<OgrPoint> points;
};

// Finds the number behind an opening tag; the 2 stands for the angle brackets. In
// "<gpxtpx:speed>5.14</gpxtpx:speed>" stod starts at the 5 and stops at the next '<'. A missing
// tag gives -1.
double TagValue(const std::string& text, const std::string& tag) {
    const size_t at = text.find("<" + tag + ">");
    return at == std::string::npos ? -1 : std::stod(text.substr(at + tag.size() + 2));
}

// Walks through the text report line by line. An OGRFeature line sets the current layer, and the
// attribute lines after it belong to that feature until the next such line.
OgrGpx ReadWithOgrinfo(const std::string& path) {
    const ProgramResult result = RunProgram({"ogrinfo", "-ro", "-al", "-oo", "GPX_USE_EXTENSIONS=YES", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    OgrGpx gpx;
    std::istringstream lines(result.out);
    std::string line, layer;
    // Returns what follows "= " behind `name` on the current line, or an empty string when the
    // name is absent. It captures `line` by reference, so it follows the loop.
    auto value = [&](const std::string& name) {
        const size_t at = line.find(name);
        return at == std::string::npos ? std::string() : line.substr(line.find("= ", at) + 2);
    };
    while (std::getline(lines, line)) {
        if (line.rfind("OGRFeature(", 0) == 0) {
            // "OGRFeature(" has 11 characters, so "OGRFeature(track_points):0" yields
            // "track_points". A track point opens a new entry that the following lines fill.
            layer = line.substr(11, line.find(')') - 11);
            if (layer == "track_points") gpx.points.emplace_back();
            continue;
        }
        // The layer test keeps names from other layers out of the track names.
        if (layer == "tracks" && line.find("  name (String) = ") == 0) gpx.trackNames.push_back(value("name"));
        if (layer != "track_points") continue;
        // back() is valid here: the layer becomes "track_points" only in the branch above, which
        // also appends a point.
        OgrPoint& point = gpx.points.back();
        if (line.find("track_fid (Integer)") != std::string::npos) point.track = std::stoi(value("track_fid"));
        if (line.find("track_seg_id (Integer)") != std::string::npos) point.segment = std::stoi(value("track_seg_id"));
        if (line.find("  time (DateTime)") == 0) point.time = value("time");
        // The extension arrives as raw XML in one attribute, so speed and course are cut out of it
        // with TagValue.
        if (line.find("gpxtpx_TrackPointExtension") != std::string::npos) {
            point.speed = TagValue(line, "gpxtpx:speed");
            point.course = TagValue(line, "gpxtpx:course");
        }
        // The geometry gives longitude before latitude. The prefix has 9 characters, and reading
        // the second number stops at the closing bracket.
        if (line.find("  POINT (") == 0) std::istringstream(line.substr(9)) >> point.longitude >> point.latitude;
    }
    return gpx;
}

TEST(TrackPoints, FixesWithTheirTimesOrTheirFramesTimes) {
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    GpsSample a;  // 'A' at frame 0 with a fix time
    a.status = 'A';
    // Status A packs degrees and minutes together: 2503 with fraction 1234 in 4 digits is 25
    // degrees 3.1234 minutes, and 12130 with fraction 5 in 1 digit is 121 degrees 30.5 minutes. S
    // and W make both negative.
    a.latitudeWhole = 2503, a.latitudeFraction = 1234, a.latitudeDigits = 4, a.latitudeHemisphere = 'S';
    a.longitudeWhole = 12130, a.longitudeFraction = 5, a.longitudeDigits = 1, a.longitudeHemisphere = 'W';
    // A course beyond the full circle is expected to wrap: 400 comes back as 40. The speed of 10
    // counts as knots here, 10 * 1.852 = 18.52 km/h.
    a.speedWhole = 10, a.course = 400;
    a.fixTime = {24, 5, 17, 8, 30, 9};
    GpsSample b = a;  // 'B' at frame 15 without a fix time
    // Under status B the same fields are decimal degrees, so 25 with fraction 1234 is 25.1234, and
    // the speed of 10 is already km/h.
    b.status = 'B', b.frame = 15, b.latitudeWhole = 25, b.longitudeWhole = 121, b.fixTime = {};
    GpsSample v = a;
    v.status = 'V', v.frame = 30;
    std::vector<uint8_t> block;
    for (const GpsSample& s : {a, b, v}) {
        const auto bytes = s.Encode();
        block.insert(block.end(), bytes.begin(), bytes.end());
    }
    block.resize(block.size() + 31, 0);  // a cut sample is no sample

    // The clock starts at 1000 ms and runs at 30 fps; it serves only the point that has no fix
    // time of its own.
    const TrackPoints points = TrackPointsOf(block, FrameClock{1000, 30});
    EXPECT_EQ(points.content, GpsContent::kFixes);
    ASSERT_EQ(points.points.size(), 2u) << "the V sample has no fix";
    EXPECT_NEAR(points.points[0].latitude, -(25 + 3.1234 / 60), 1e-12);
    EXPECT_NEAR(points.points[0].longitude, -(121 + 30.5 / 60), 1e-12);
    EXPECT_NEAR(points.points[0].speedKmh, 18.52, 1e-9) << "knots";
    EXPECT_EQ(points.points[0].course, 40);
    EXPECT_EQ(PointTimeText(*points.points[0].timeMs), "2024-05-17T00:30:09Z") << "08:30:09 at UTC+8";
    EXPECT_NEAR(points.points[1].latitude, -(25 + 0.1234), 1e-12) << "decimal degrees, south negative";
    EXPECT_NEAR(points.points[1].speedKmh, 10, 1e-9) << "km/h";
    EXPECT_EQ(points.points[1].timeMs, 1000 + 500) << "no fix time: its frame's, 15 / 30 s after the start";
    EXPECT_FALSE(TrackPointsOf(block, std::nullopt).points[1].timeMs) << "a log sample without time has none";
    const auto noFix = v.Encode();
    // A block with samples but no fix and an empty block give different results, which the exports
    // turn into different reasons.
    EXPECT_EQ(TrackPointsOf(noFix, std::nullopt).content, GpsContent::kNoFix);
    EXPECT_EQ(TrackPointsOf({}, std::nullopt).content, GpsContent::kNoSamples);
}

class GpsExportTest : public ExportCardTest {
protected:
    // Four recordings: two with fixes of every kind, one without GPS, one more.
    RecordingSource FourRecordings() {
        MakeCard(4);
        // With one sample a second at 30 fps, "AVB" puts A, V and B at frames 0, 30 and 60, and
        // "CA" puts C and A at 0 and 30. The third recording has no samples, and the fourth has
        // two with status A.
        specs = {Recording(kStart, 90, {320, 240}, 1000, "AVB"),
                 Recording(kStart.plusSeconds(3), 60, {320, 240}, 1000, "CA"),
                 Recording(kStart.plusSeconds(60), 30, {320, 240}, 1000, ""),
                 Recording(kStart.plusSeconds(120), 60, {320, 240}, 1000, "A")};
        // Slots count from 1, while the exports take list positions from 0: specs[0] goes to slot
        // 1 and is position 0. The starts rise with the slot, so both orders agree.
        for (size_t i = 0; i < specs.size(); ++i) Write(static_cast<int>(i) + 1, specs[i]);
        return OpenSource();
    }

    // Keeps what was written, so the tests derive their expected points from it.
    std::vector<mkcard::RecordingSpec> specs;
};

TEST_F(GpsExportTest, GroupsBecomeTracksAndRecordingsSegmentsThatGpsbabelAndOgrinfoRead) {
    const RecordingSource source = FourRecordings();
    ASSERT_EQ(source.Size(), 4);
    std::vector<std::pair<int64_t, int64_t>> progress;
    TaskControl control;
    control.progress = [&](int64_t done, int64_t total) { progress.emplace_back(done, total); };
    const std::string path = dir.File("trip.gpx");
    // The first name needs XML escaping, and the second is empty, so the export has to supply one.
    // Position 2 has no GPS data, yet the export must still succeed.
    const ExportOutcome outcome =
        ExportGpsTracks(source, {{"Morning & <drive>", {0, 1, 2}}, {"", {3}}}, path, GpsFileFormat::kGpx, control);
    ASSERT_EQ(outcome.result, ExportResult::kDone) << outcome.detail;
    EXPECT_EQ(outcome.files, std::vector<std::string>{path});
    EXPECT_FALSE(Exists(path + ".part"));
    // Progress counts the chosen recordings, including the one without GPS, and not the 2 tracks
    // or the 6 points.
    EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>{4, 4}));

    // Track 1: recordings 1 and 2 (the third has no GPS), track 2: recording 4.
    std::vector<std::vector<std::vector<Expected>>> tracks = {{FixesOf(specs[0].gps), FixesOf(specs[1].gps)},
                                                              {FixesOf(specs[3].gps)}};
    // Flattens tracks and segments in file order, because gpsbabel's output is compared as one
    // plain list of points.
    std::vector<Expected> all;
    for (const auto& track : tracks)
        for (const auto& segment : track) all.insert(all.end(), segment.begin(), segment.end());
    ASSERT_EQ(all.size(), 2u + 2u + 2u) << "A and B of the first, C and A of the second, two A of the last";
    EXPECT_EQ(outcome.items, 6);

    const std::vector<GpsbabelPoint> babel = ReadWithGpsbabel(path);
    // Must stop the test on a mismatch, since the loop indexes both lists with the same k.
    ASSERT_EQ(babel.size(), all.size());
    for (size_t k = 0; k < all.size(); ++k) {
        SCOPED_TRACE("point " + std::to_string(k) + " status " + all[k].status);
        EXPECT_NEAR(babel[k].latitude, all[k].fix.latitude, Tolerance(all[k].status));
        EXPECT_NEAR(babel[k].longitude, all[k].fix.longitude, Tolerance(all[k].status));
        EXPECT_EQ(babel[k].utc, all[k].utc) << "the recorder's local time, taken as UTC+8";
    }

    const OgrGpx ogr = ReadWithOgrinfo(path);
    // The unnamed track is called after the local start of its first recording: 08:30:00 plus 120
    // s is 08:32:00.
    EXPECT_EQ(ogr.trackNames, (std::vector<std::string>{"Morning & <drive>", "2024/05/17 08:32:00"}));
    ASSERT_EQ(ogr.points.size(), all.size());
    // ogr.points is flat, so k runs on across segments and tracks while t and s restart as the
    // nesting demands.
    size_t k = 0;
    for (size_t t = 0; t < tracks.size(); ++t)
        for (size_t s = 0; s < tracks[t].size(); ++s)
            for (const Expected& expected : tracks[t][s]) {
                SCOPED_TRACE("point " + std::to_string(k));
                const OgrPoint& point = ogr.points[k++];
                EXPECT_EQ(point.track, static_cast<int>(t));
                // ogrinfo counts segments from 0 within each track, so recording 4 is segment 0 of
                // track 1.
                EXPECT_EQ(point.segment, static_cast<int>(s));
                EXPECT_EQ(point.time, expected.utc + "+00");
                EXPECT_NEAR(point.speed * 3.6, expected.fix.speedKmh, 0.02) << "metres per second";
                // The course is rounded first and wrapped afterwards: 359.6 becomes 360 and then
                // 0.
                EXPECT_NEAR(point.course, std::lround(expected.fix.course) % 360, 1e-9);
            }
}

TEST_F(GpsExportTest, CsvColumnsParseAndNameTheRecordings) {
    const RecordingSource source = FourRecordings();
    const std::string path = dir.File("trip.csv");
    // The comma and the quotes in the name would split or garble the row unless the export quotes
    // the field.
    const ExportOutcome outcome = ExportGpsTracks(source, {{"a, \"quoted\" name", {0, 1}}}, path, GpsFileFormat::kCsv);
    ASSERT_EQ(outcome.result, ExportResult::kDone) << outcome.detail;
    const auto rows = CsvRows(path);
    ASSERT_EQ(rows.size(), 1u + 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"track", "track_name", "segment", "recording", "frame", "time",
                                                 "latitude", "longitude", "speed_kmh", "course_deg"}));
    // Joins the fixes of both recordings in row order; the lambda is called at once so that the
    // result can be const.
    const std::vector<Expected> fixes = [&] {
        std::vector<Expected> f = FixesOf(specs[0].gps);
        const auto more = FixesOf(specs[1].gps);
        f.insert(f.end(), more.begin(), more.end());
        return f;
    }();
    const std::vector<std::string> recordings{"PICT0001", "PICT0001", "PICT0002", "PICT0002"};
    // The V sample at frame 30 of the first recording gets no row, hence the step from 0 to 60.
    const std::vector<std::string> frames{"0", "60", "0", "30"};
    for (size_t k = 0; k < fixes.size(); ++k) {
        SCOPED_TRACE("row " + std::to_string(k + 1));
        const std::vector<std::string>& row = rows[k + 1];
        ASSERT_EQ(row.size(), 10u);
        EXPECT_EQ(row[0], "1");
        EXPECT_EQ(row[1], "a, \"quoted\" name");
        // Track and segment numbers in the CSV start at 1, unlike the zero-based ones that ogrinfo
        // reports.
        EXPECT_EQ(row[2], k < 2 ? "1" : "2");
        EXPECT_EQ(row[3], recordings[k]);
        EXPECT_EQ(row[4], frames[k]);
        std::string iso = fixes[k].utc;
        // Turns "2024/05/17 00:30:00" into "2024-05-17T00:30:00": the slashes sit at 4 and 7, the
        // space at 10.
        iso[4] = iso[7] = '-';
        iso[10] = 'T';
        EXPECT_EQ(row[5], iso + "Z");
        EXPECT_NEAR(std::stod(row[6]), fixes[k].fix.latitude, Tolerance(fixes[k].status));
        EXPECT_NEAR(std::stod(row[7]), fixes[k].fix.longitude, Tolerance(fixes[k].status));
        EXPECT_NEAR(std::stod(row[8]), fixes[k].fix.speedKmh, 0.02);
        EXPECT_NEAR(std::stod(row[9]), std::lround(fixes[k].fix.course) % 360, 1e-9);
    }
}

TEST_F(GpsExportTest, WithoutFixesOrRecordingsNothingIsWrittenAndTheReasonIsGiven) {
    MakeCard(2);
    Write(1, Recording(kStart, 30, {320, 240}, 1000, ""));
    Write(2, Recording(kStart.plusSeconds(60), 60, {320, 240}, 1000, "V"));
    const RecordingSource source = OpenSource();
    struct Case {
        std::vector<GpsTrackChoice> tracks;
        ExportResult result;
        const char* what;
    };
    // When the reasons differ, the second case expects the missing fix to win over the missing
    // samples, whatever the order of the tracks. In the last case one bad position refuses the
    // whole export, although position 0 exists.
    const Case cases[] = {
        {{{"", {0}}}, ExportResult::kNoGpsData, "no GPS samples"},
        {{{"", {1}}, {"", {0}}}, ExportResult::kNoGpsFix, "samples without a fix"},
        {{{"", {}}}, ExportResult::kNothingChosen, "no recording"},
        {{{"", {0, 7}}}, ExportResult::kNothingChosen, "a position the list lacks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (GpsFileFormat format : {GpsFileFormat::kGpx, GpsFileFormat::kCsv}) {
            const ExportOutcome outcome = ExportGpsTracks(source, c.tracks, dir.File("out"), format);
            EXPECT_EQ(outcome.result, c.result) << ExportResultName(outcome.result);
            EXPECT_FALSE(outcome.detail.empty());
            // Exists also looks for "out.part", so a leftover partial file fails here too.
            EXPECT_FALSE(Exists(dir.File("out")));
        }
    }
}

TEST_F(GpsExportTest, AStopOrAFileThatCannotBeWrittenLeavesNoFile) {
    const RecordingSource source = FourRecordings();
    std::atomic<TaskStop> stop{TaskStop::kRun};
    TaskControl control;
    control.stop = &stop;
    // Asks for the stop when two of the three recordings are done, so it falls in the middle of
    // the export. Other counts put the flag back to kRun, so the export has to notice the stop
    // before it reports again.
    control.progress = [&](int64_t done, int64_t) { stop = done == 2 ? TaskStop::kStopped : TaskStop::kRun; };
    EXPECT_EQ(ExportGpsTracks(source, {{"", {0, 1, 3}}}, dir.File("t.gpx"), GpsFileFormat::kGpx, control).result,
              ExportResult::kStopped);
    EXPECT_FALSE(Exists(dir.File("t.gpx")));

    // The parent folder does not exist, so the file cannot be created; the message has to give
    // both the path and the system's error text.
    const std::string missing = dir.File("no-such-folder/t.gpx");
    const ExportOutcome outcome = ExportGpsTracks(source, {{"", {0}}}, missing, GpsFileFormat::kGpx);
    EXPECT_EQ(outcome.result, ExportResult::kWriteFailed);
    EXPECT_NE(outcome.detail.find(missing), std::string::npos) << outcome.detail;
    EXPECT_NE(outcome.detail.find("No such file or directory"), std::string::npos) << outcome.detail;
}

TEST_F(GpsExportTest, TheGpsLogBecomesATrackPerDayAndASegmentPerDrive) {
    MakeCard(3);
    Write(1, Recording(kStart, 30));
    // The log goes into slot 3, apart from the recording in slot 1, and covers two days from
    // midnight on 17 May.
    card->writeGpsLog(3, mkcard::demoGpsLog(mkcard::Route::cityDrive(), {2024, 5, 17, 0, 0, 0}, 2, 20));
    // Called to open `reader` on the card; the returned source is not needed for the log.
    OpenSource();
    const std::vector<GPSLOG_LIST> segments = reader->GetGPSLogList();
    ASSERT_EQ(segments.size(), 3u) << "the first evening drive starts without a fix and is not listed";

    const std::string path = dir.File("log.gpx");
    const ExportOutcome outcome = ExportGpsLog(*reader, path, GpsFileFormat::kGpx);
    ASSERT_EQ(outcome.result, ExportResult::kDone) << outcome.detail;

    std::vector<int> fixesPerSegment;
    for (const GPSLOG_LIST& segment : segments) {
        // Reads the raw log bytes from the image, so the expected counts do not come from the
        // export's own parsing. The segment's offset is relative to its slot.
        const auto bytes = card->image().read(card->slotOffset(3) + segment.fileOffset, segment.length);
        int fixes = 0;
        // Log samples are 32 bytes long with the status at byte 2, so the loop steps from status
        // to status and counts those other than V.
        for (size_t at = 2; at < bytes.size(); at += 32) fixes += bytes[at] != 'V' ? 1 : 0;
        fixesPerSegment.push_back(fixes);
    }
    const OgrGpx ogr = ReadWithOgrinfo(path);
    EXPECT_EQ(ogr.trackNames, (std::vector<std::string>{"2024/05/17", "2024/05/18"}));
    std::map<std::pair<int, int>, int> counted;
    for (const OgrPoint& point : ogr.points) ++counted[{point.track, point.segment}];
    // The three listed segments are one drive on the first day and two on the second. Segment
    // numbers restart with each track, and the unlisted evening drive takes no number.
    EXPECT_EQ(counted, (std::map<std::pair<int, int>, int>{
                           {{0, 0}, fixesPerSegment[0]}, {{1, 0}, fixesPerSegment[1]}, {{1, 1}, fixesPerSegment[2]}}));
    EXPECT_EQ(ReadWithGpsbabel(path).size(), ogr.points.size());
}

TEST_F(GpsExportTest, ACardWithoutGpsLogSaysSo) {
    MakeCard(1);
    // The recording carries its own GPS samples, which must not be taken for a GPS log.
    Write(1, Recording(kStart, 30));
    OpenSource();
    const ExportOutcome outcome = ExportGpsLog(*reader, dir.File("none.gpx"), GpsFileFormat::kGpx);
    EXPECT_EQ(outcome.result, ExportResult::kNoGpsLog);
    EXPECT_FALSE(Exists(dir.File("none.gpx")));
}

}  // namespace
