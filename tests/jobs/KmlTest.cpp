// KML export: positions from GPS samples, the document read back with
// ogrinfo, the group and GPS-log jobs on simulator cards.
#include "JobsTestSupport.h"

#include "SourceCtx/KmlDocument.h"
#include "mkcard/GpsLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

using namespace jobs_test;
namespace fs = std::filesystem;

namespace {

constexpr mkcard::DateTime kStart{2024, 5, 17, 8, 30, 0};

// Fills in the position fields and leaves the fix time at its default. The digits argument scales
// the fraction: 1234 with 4 digits is .1234, and 5083 with 4 digits is .5083.
std::array<uint8_t, 32> Sample(char status, uint16_t latWhole, uint16_t latFraction, uint8_t latDigits,
                               char latHemisphere, uint16_t lonWhole, uint16_t lonFraction, uint8_t lonDigits,
                               char lonHemisphere) {
    GpsSample sample;
    sample.status = static_cast<uint8_t>(status);
    sample.latitudeWhole = latWhole;
    sample.latitudeFraction = latFraction;
    sample.latitudeDigits = latDigits;
    sample.latitudeHemisphere = static_cast<uint8_t>(latHemisphere);
    sample.longitudeWhole = lonWhole;
    sample.longitudeFraction = lonFraction;
    sample.longitudeDigits = lonDigits;
    sample.longitudeHemisphere = static_cast<uint8_t>(lonHemisphere);
    return sample.Encode();
}

TEST(KmlPosition, FollowsTheSampleStatusAndHemisphere) {
    struct Case {
        std::array<uint8_t, 32> sample;
        // Whether samples of status 'B', which hold decimal degrees, may give a position.
        bool decimal;
        std::optional<std::pair<double, double>> expected;  // latitude, longitude
        const char* what;
    };
    // Status 'A' packs degrees and minutes into the whole part: 2503 and 1234 are 25 degrees
    // 3.1234 minutes, or 25.052057, and 12130 and 5000 are 121 degrees 30.5 minutes, or
    // 121.508333. Status 'B' holds degrees directly, so 25 and 52057 are 25.52057. The sign rules
    // differ as well: an 'A' latitude is negative unless the hemisphere is N, while a 'B' value
    // with hemisphere 0 stays positive.
    const Case cases[] = {
        {Sample('A', 2503, 1234, 4, 'N', 12130, 5000, 4, 'E'), true, {{25 + 3.1234 / 60, 121 + 30.5 / 60}}, "NMEA"},
        {Sample('A', 2503, 1234, 4, 'S', 12130, 5000, 4, 'W'),
         true,
         {{-(25 + 3.1234 / 60), -(121 + 30.5 / 60)}},
         "south and west are negative"},
        {Sample('A', 2503, 1234, 4, 0, 12130, 5000, 4, 'E'),
         true,
         {{-(25 + 3.1234 / 60), 121 + 30.5 / 60}},
         "anything but N negates"},
        {Sample('B', 25, 52057, 5, 'S', 121, 5083, 4, 'W'), true, {{-25.52057, -121.5083}}, "decimal south and west"},
        {Sample('B', 25, 52057, 5, 'N', 121, 5083, 4, 'E'), true, {{25.52057, 121.5083}}, "decimal north and east"},
        {Sample('B', 25, 52057, 5, 0, 121, 5083, 4, 0), true, {{25.52057, 121.5083}}, "decimal, no hemisphere"},
        {Sample('B', 25, 52057, 5, 'N', 121, 5083, 4, 'E'), false, std::nullopt, "decimal only for groups"},
        {Sample('V', 2503, 1234, 4, 'N', 12130, 5000, 4, 'E'), true, std::nullopt, "no fix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<KmlPosition> position = KmlPositionOf(c.sample, c.decimal);
        // Has to end the test on a mismatch, because the lines below dereference both optionals
        // once a position exists.
        ASSERT_EQ(position.has_value(), c.expected.has_value());
        if (!position) continue;
        EXPECT_NEAR(position->latitude, c.expected->first, 1e-12);
        EXPECT_NEAR(position->longitude, c.expected->second, 1e-12);
    }
    // The same sample gives a position at its full 32 bytes, so the refusal here can only come
    // from the missing byte.
    EXPECT_FALSE(KmlPositionOf(std::span<const uint8_t>(cases[0].sample).first(31), true)) << "a short sample";
}

TEST(KmlDocument, WritesSixDecimalsLongitudeFirstWithCrLf) {
    ScratchDir dir;
    KmlDocument kml;
    ASSERT_TRUE(kml.Create(dir.File("t.kml"), "A & B <1>", "http://icons.example/i.png?a=1&b=2"));
    EXPECT_TRUE(kml.AddSample(Sample('A', 2503, 1234, 4, 'N', 12130, 5000, 4, 'E'), true));
    // A sample without a fix is accepted with true and writes no point, so the result does not
    // tell whether the track grew.
    EXPECT_TRUE(kml.AddSample(Sample('V', 0, 0, 0, 'N', 0, 0, 0, 'E'), true));
    ASSERT_TRUE(kml.Finish());
    const std::vector<uint8_t> bytes = ReadFile(dir.File("t.kml"));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(
        text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns='http://www.opengis.net/kml/2.2'>\r\n", 0),
        0u);
    EXPECT_NE(text.find("<name>A &amp; B &lt;1&gt;</name>\r\n<description>A &amp; B &lt;1&gt;</description>\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("<href>http://icons.example/i.png?a=1&amp;b=2</href>\r\n<w>48</w>\r\n<h>48</h>\r\n"),
              std::string::npos);
    // Longitude comes first and 30 is the height written with the point. The closing tag follows
    // directly, which also proves that the 'V' sample left no line.
    EXPECT_NE(text.find("<coordinates>\r\n121.508333,25.052057,30\r\n</coordinates>\r\n"), std::string::npos);
    EXPECT_EQ(text.find("gx:Track"), std::string::npos) << "samples without a fix time give no timed track";
    // The closing tag and its line end are 8 characters, so the difference is 8 only when they are
    // the last thing in the file. Were the tag absent, rfind would give npos and the difference
    // would wrap to the size plus one.
    EXPECT_EQ(text.size() - text.rfind("</kml>\r\n"), 8u);
}

// In a POSIX zone string the sign is reversed, so CST-8 lies eight hours ahead of UTC. The local
// fix time 08:30:09 must therefore appear as 00:30:09Z.
TEST(KmlDocument, PositionsWithAFixTimeAlsoFormATimedTrackInUtc) {
    ::setenv("TZ", "CST-8", 1);  // the PC's zone: UTC+8, no daylight saving
    ::tzset();
    ScratchDir dir;
    KmlDocument kml;
    ASSERT_TRUE(kml.Create(dir.File("t.kml"), "Trip", "x"));
    // The sample is decoded again because the helper that builds it takes no fix time.
    GpsSample sample = *GpsSample::Decode(Sample('A', 2503, 1234, 4, 'N', 12130, 5000, 4, 'E'));
    // The year is counted from 2000, so 24 is written as 2024.
    sample.fixTime = {24, 5, 17, 8, 30, 9};
    EXPECT_TRUE(kml.AddSample(sample.Encode(), true));
    sample.fixTime.second = 10;
    // This second sample has a valid time but no fix. It must stay out of the timed track as well
    // as out of the plain line.
    sample.status = 'V';
    EXPECT_TRUE(kml.AddSample(sample.Encode(), true));
    ASSERT_TRUE(kml.Finish());
    const std::vector<uint8_t> bytes = ReadFile(dir.File("t.kml"));
    const std::string text(bytes.begin(), bytes.end());
    // The searched text runs without a gap from the end of the plain line to the end of the
    // folder, so a second time or coordinate in the track would break the match.
    EXPECT_NE(text.find("</LineString>\r\n</Placemark>\r\n<Placemark>\r\n<name>Trip</name>\r\n"
                        "<gx:Track xmlns:gx='http://www.google.com/kml/ext/2.2'>\r\n"
                        "<when>2024-05-17T00:30:09Z</when>\r\n<gx:coord>121.508333 25.052057 30</gx:coord>\r\n"
                        "</gx:Track>\r\n</Placemark>\r\n</Folder>\r\n"),
              std::string::npos)
        << text;
}

// The folder in the path is never made, so Create fails; Finish on a document that was not created
// must report failure too.
TEST(KmlDocument, AFileThatCannotBeCreatedIsReported) {
    ScratchDir dir;
    KmlDocument kml;
    EXPECT_FALSE(kml.Create(dir.File("missing/t.kml"), "", "x"));
    EXPECT_FALSE(kml.Finish());
}

// Points of the LineStrings ogrinfo reads from a KML file, and their number;
// the timed track (gx:Track, a feature with begin and end times) apart.
struct OgrTrack {
    // Counts lines, not points, so a test can tell two separate drives from one line that joins
    // them.
    int lineStrings = 0;
    std::vector<std::pair<double, double>> points;  // longitude, latitude
    std::string name;
    std::string description;
    int timedTracks = 0;
    std::vector<std::pair<double, double>> timedPoints;
    std::string begin;  // as ogrinfo writes it: "2024/05/17 00:30:10+00"
    std::string end;
};

// Reads ogrinfo's text line by line. The begin attribute marks a feature as the timed track, and
// since ogrinfo prints attributes ahead of the geometry, the flag is already set when the
// coordinates arrive. Name and description are overwritten by later features, which leaves the
// last ones read.
OgrTrack ReadWithOgrinfo(const std::string& path) {
    const ProgramResult result = RunProgram({"ogrinfo", "-ro", "-al", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    OgrTrack track;
    std::istringstream lines(result.out);
    std::string line;
    bool timed = false;
    while (std::getline(lines, line)) {
        // A new feature starts as untimed; without this reset, a plain line after a timed one
        // would be counted as timed.
        if (line.rfind("OGRFeature(", 0) == 0) timed = false;
        const size_t nameAt = line.find("Name (String) = ");
        // 16 is the length of the searched label, and the offsets 23, 19 and 17 below are likewise
        // the lengths of theirs. A changed label needs its number changed too.
        if (nameAt != std::string::npos) track.name = line.substr(nameAt + 16);
        const size_t descriptionAt = line.find("description (String) = ");
        if (descriptionAt != std::string::npos) track.description = line.substr(descriptionAt + 23);
        if (const size_t at = line.find("begin (DateTime) = "); at != std::string::npos) {
            timed = true;
            track.begin = line.substr(at + 19);
        }
        if (const size_t at = line.find("end (DateTime) = "); at != std::string::npos) track.end = line.substr(at + 17);
        const size_t geometry = line.find("LINESTRING");
        if (geometry == std::string::npos) continue;
        // "LINESTRING Z (x y z,...)" or "MULTILINESTRING Z ((x y z,...),(...))":
        // each innermost parenthesis is one line.
        auto& points = timed ? track.timedPoints : track.points;
        for (size_t open = line.find('(', geometry); open != std::string::npos; open = line.find('(', open + 1)) {
            // The outer parenthesis of a MULTILINESTRING is followed by another one and holds no
            // coordinates itself. Skipping it leaves one pass for each inner line.
            if (line[open + 1] == '(') continue;
            const size_t close = line.find(')', open);
            if (close == std::string::npos) break;
            ++(timed ? track.timedTracks : track.lineStrings);
            std::istringstream coordinates(line.substr(open + 1, close - open - 1));
            std::string point;
            while (std::getline(coordinates, point, ',')) {
                std::istringstream values(point);
                double longitude = 0, latitude = 0, altitude = 0;
                values >> longitude >> latitude >> altitude;
                // The export writes the height 30 with its points, so another value would mean the
                // three numbers were read out of step.
                EXPECT_EQ(altitude, 30);
                points.emplace_back(longitude, latitude);
            }
        }
    }
    return track;
}

// The positions a decoder independent of the export gives: 'A' samples
// through KVRecords, 'B' samples as whole + fraction, negative in the south
// and west.
std::vector<std::pair<double, double>> Expected(std::span<const uint8_t> samples, bool withDecimal) {
    std::vector<std::pair<double, double>> points;
    // Points are stored longitude first, the order in which ogrinfo prints them, so that both
    // lists can be compared index by index.
    for (const GpsSample& s : DecodeGpsSamples(samples)) {
        if (s.status == 'A') points.emplace_back(s.Longitude(), s.Latitude());
        // The fraction is divided by ten to the number of digits: 25 with 52057 and 5 digits gives
        // 25.52057. Callers pass false for the GPS log, whose tracks leave these samples out.
        if (s.status == 'B' && withDecimal)
            points.emplace_back((s.longitudeHemisphere == 'W' ? -1 : 1) *
                                    (s.longitudeWhole + s.longitudeFraction / std::pow(10.0, s.longitudeDigits)),
                                (s.latitudeHemisphere == 'S' ? -1 : 1) *
                                    (s.latitudeWhole + s.latitudeFraction / std::pow(10.0, s.latitudeDigits)));
    }
    return points;
}

void ExpectSamePoints(const std::vector<std::pair<double, double>>& points,
                      const std::vector<std::pair<double, double>>& expected) {
    // Guards the loop, which indexes both lists by the expected size. A failed assertion leaves
    // this helper only; the calling test goes on.
    ASSERT_EQ(points.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        // Six decimals in the file round a value by up to 5e-7 degrees. The slightly larger
        // tolerance leaves room for floating-point error in the comparison.
        EXPECT_NEAR(points[k].first, expected[k].first, 5.1e-7) << "point " << k;
        EXPECT_NEAR(points[k].second, expected[k].second, 5.1e-7) << "point " << k;
    }
}

// The plain track and, every sample having a fix time, the timed track
// hold the same points, in `lines` lines each.
void ExpectSamePoints(const OgrTrack& track, const std::vector<std::pair<double, double>>& expected, int lines = 1) {
    ExpectSamePoints(track.points, expected);
    // A track without fixes has no timed feature at all, so none is expected then, whatever number
    // of lines the caller gave.
    EXPECT_EQ(track.timedTracks, expected.empty() ? 0 : lines);
    ExpectSamePoints(track.timedPoints, expected);
}

// Adds a card reader to the job fixture. Tests write the card first, then call OpenReader and then
// run the job, because the recordings are listed when the reader opens.
class KmlJobs : public CardJobTest {
protected:
    void OpenReader() {
        reader = std::make_unique<QDiskSystem>(card->catalogue());
        ASSERT_EQ(reader->Init(card->image()), 0);
        listed = CardRecordings(*reader);
        // With this pointer set, RunJob opens the listed recordings through the reader instead of
        // treating them as AVI files.
        cardReader = reader.get();
    }
    void TearDown() override {
        // The job was built with a reference to the reader and has to go first. Left to the
        // destructors, the order would be wrong: reader belongs to the derived class and is
        // destroyed before the base's ctx.
        ctx.reset();
        if (reader) reader->Reset();
    }

    std::unique_ptr<QDiskSystem> reader;
};

TEST_F(KmlJobs, AGroupBecomesOneLineStringOfItsFixes) {
    ::setenv("TZ", "CST-8", 1);  // the recorder's local time is UTC+8 here
    ::tzset();
    MakeCard(3);
    const mkcard::Route route = mkcard::Route::cityDrive();
    using S = mkcard::GpsStatus;
    std::vector<std::vector<uint8_t>> written;
    for (int slot = 1; slot <= 3; ++slot) {
        // 150 frames at 15 fps last 10 seconds, the same as the distance between starts, so the
        // recordings follow each other without a gap: 08:30:10, 08:30:20 and 08:30:30.
        mkcard::RecordingSpec spec = SmallRecording(kStart.plusSeconds(10 * slot), 150, {320, 240}, 15);
        // The four statuses repeat over ten samples as A V A B A V A B A V, which makes five A,
        // two B and three V. The last fix is the ninth sample, 8 seconds after the start; in the
        // second recording that is 08:30:28.
        spec.gps = mkcard::gpsSamplesAlong(route, 10.0 * slot, spec.start, 15, 10, {S::A, S::V, S::A, S::B});
        // Group numbers are stored from 0 and shown from 1, so this one appears as Group 5 in the
        // track's name.
        spec.group = 4;
        Write(slot, spec);
        written.push_back(mkcard::encodeGpsSamples(spec.gps));
    }
    OpenReader();
    // The output paths have no extension; the job appends .kml. The first record has no name, so
    // its track is named after the group and the start of its first recording.
    std::vector<JobRecord> records{Record({1, 2}, dir.File("first")), Record({3}, dir.File("named"))};
    ASSERT_TRUE(records[1].SetName("Trip & <back>"));
    ASSERT_TRUE(RunJob(AVI_EVENT_KML_BY_GROUP, records));
    EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();
    EXPECT_EQ(messages.Count(UM_JOB_STEP), 3) << "at the start and after each record";
    EXPECT_EQ(outcome.files, (std::vector<std::string>{dir.File("first.kml"), dir.File("named.kml")}));

    const OgrTrack first = ReadWithOgrinfo(dir.File("first.kml"));
    EXPECT_EQ(first.lineStrings, 1);
    EXPECT_EQ(first.name, "Group 5 2024/05/17 08:30:10");
    EXPECT_EQ(first.description, first.name);
    std::vector<std::pair<double, double>> expected = Expected(written[0], true);
    const auto more = Expected(written[1], true);
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(expected.size(), 2u * 7) << "V samples add nothing: 5 A and 2 B samples per recording";
    ExpectSamePoints(first, expected);
    EXPECT_EQ(first.begin, "2024/05/17 00:30:10+00") << "the first fix, 08:30:10 local";
    EXPECT_EQ(first.end, "2024/05/17 00:30:28+00") << "the last fix of the second recording";

    const OgrTrack named = ReadWithOgrinfo(dir.File("named.kml"));
    // The markup characters have to come back unchanged, which shows that they were escaped in the
    // file.
    EXPECT_EQ(named.name, "Trip & <back>");
    ExpectSamePoints(named, Expected(written[2], true));
}

TEST_F(KmlJobs, OnAUsedCardEachTrackHoldsExactlyItsGroupsFixes) {
    MakeCard(orb_test::kUsedCardSlots);
    orb_test::WriteUsedCard(card->card());
    OpenReader();
    // Taken after the reader has opened the card, so the comparison at the end covers what the job
    // does.
    const ImageRegions before = SnapshotRegions(card->card().image());
    const std::vector<int> groups = {2, 3, 5};  // wrapping, reusing a number, interleaved
    std::vector<JobRecord> records;
    for (int group : groups)
        records.push_back(Record(orb_test::UsedCardGroups()[static_cast<size_t>(group - 1)],
                                 dir.File("group" + std::to_string(group))));
    ASSERT_TRUE(RunJob(AVI_EVENT_KML_BY_GROUP, records));
    EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();

    for (int group : groups) {
        SCOPED_TRACE("group " + std::to_string(group));
        const std::vector<int>& slots = orb_test::UsedCardGroups()[static_cast<size_t>(group - 1)];
        std::vector<std::pair<double, double>> expected;
        for (int slot : slots) {
            // One sample belongs to every started run of 15 frames: 150 frames give 10 samples and
            // 151 give 11.
            const size_t samples = static_cast<size_t>((orb_test::UsedCardFrames(slot) + 14) / 15);
            // The expected points come straight from the image and not through the card reader.
            // The GPS block lies 0x7FF8000 bytes into the slot; its first 8 bytes are skipped and
            // 32-byte samples follow.
            const auto block = card->card().image().read(SlotOffset(slot) + 0x7FF8000 + 8, samples * 32);
            const auto points = Expected(block, true);
            expected.insert(expected.end(), points.begin(), points.end());
        }
        const OgrTrack track = ReadWithOgrinfo(dir.File("group" + std::to_string(group) + ".kml"));
        ExpectSamePoints(track, expected);
        // Looks up the recording in the group's first listed slot, which need not be the lowest
        // slot number. Its start time goes into the expected name, where substr(11) cuts off the
        // date and the space after it.
        const orb_test::UsedRecording& first =
            *std::find_if(orb_test::UsedCardRecordings().begin(), orb_test::UsedCardRecordings().end(),
                          [&](const orb_test::UsedRecording& r) { return r.slot == slots.front(); });
        EXPECT_EQ(track.name,
                  "Group " + std::to_string(first.group + 1) + " 2024/05/17 " + first.start.text().substr(11))
            << "named after the first chosen recording";
    }
    // The export must leave the card's compared regions as they were.
    EXPECT_TRUE(ChangedRanges(before, SnapshotRegions(card->card().image())).empty());
}

TEST_F(KmlJobs, OnlyNoFixSamplesGiveAnEmptyTrack) {
    MakeCard(1);
    // 30 frames at the default 30 fps carry a single GPS sample, so turning its status to V leaves
    // the recording without any fix. The job still succeeds and writes a document with an empty
    // line.
    mkcard::RecordingSpec spec = SmallRecording(kStart, 30);
    for (auto& sample : spec.gps) sample.status = mkcard::GpsStatus::V;
    Write(1, spec);
    OpenReader();
    std::vector<JobRecord> records{Record({1}, dir.File("empty"))};
    ASSERT_TRUE(RunJob(AVI_EVENT_KML_BY_GROUP, records));
    EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();
    const std::vector<uint8_t> bytes = ReadFile(dir.File("empty.kml"));
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("<coordinates>\r\n</coordinates>\r\n</LineString>"),
              std::string::npos);
}

TEST_F(KmlJobs, AFileThatCannotBeCreatedIsTheJobsError) {
    MakeCard(1);
    Write(1, SmallRecording(kStart, 30));
    OpenReader();
    std::vector<JobRecord> records{Record({1}, dir.File("no-such-folder/x"))};
    ASSERT_TRUE(RunJob(AVI_EVENT_KML_BY_GROUP, records));
    EXPECT_EQ(messages.Count(UM_JOB_STEP), 1) << "the start only: the failed file is no step done";
    EXPECT_EQ(Code(), JobCode::kOutputFailed);
    // The system's reason is part of the message, and the path in it already has the extension the
    // job added.
    EXPECT_EQ(outcome.status.Describe(),
              "cannot create " + dir.File("no-such-folder/x.kml") + ": No such file or directory");
}

TEST_F(KmlJobs, ASourceThatDoesNotListTheRecordingWritesNothing) {
    MakeCard(1);
    Write(1, SmallRecording(kStart, 30));
    // OpenReader is left out on purpose here: the list stays empty, RunJob builds a file source
    // with no recordings, and the record names an entry that source does not have.
    std::vector<JobRecord> records{Record({1}, dir.File("x"))};
    ASSERT_TRUE(RunJob(AVI_EVENT_KML_BY_GROUP, records));
    EXPECT_EQ(Code(), JobCode::kSourceChanged);
    EXPECT_FALSE(fs::exists(dir.File("x.kml")));
}

// The card reader closing under the job (another source opened, the card
// pulled) ends it with "source lost" and no track cut short, whether the
// stop comes between recordings or the recordings no longer open.
TEST_F(KmlJobs, ASourceLostDuringTheJobEndsItWithoutATrack) {
    MakeCard(3);
    for (int slot = 1; slot <= 3; ++slot) Write(slot, SmallRecording(kStart.plusSeconds(10 * slot), 30));
    OpenReader();
    std::vector<JobRecord> records{Record({1, 2, 3}, dir.File("left"))};
    // The first step message is sent at the start, before a track has been finished, so the stop
    // arrives while the job still has its recordings ahead. It has to be set from here because
    // RunJob puts the flag back to run.
    messages.onMessage = [this](uint32_t id) {
        if (id == UM_JOB_STEP) stop.store(TaskStop::kSourceLeft);
    };
    ASSERT_TRUE(RunJob(AVI_EVENT_KML_BY_GROUP, records));
    messages.onMessage = nullptr;
    EXPECT_EQ(Code(), JobCode::kSourceLost) << outcome.status.Describe();
    EXPECT_FALSE(fs::exists(dir.File("left.kml")));

    // Record reads the table and start times from the image itself, so it does not depend on the
    // reader. The new path keeps the two outputs apart.
    records = {Record({1, 2, 3}, dir.File("pulled"))};
    messages.onMessage = [this](uint32_t id) {
        // Closes the reader without touching the stop flag. The job notices the loss only when it
        // fails to open the first recording, and must report it as a lost source and not as a read
        // error of its own.
        if (id == UM_JOB_STEP) reader->Reset();
    };
    ASSERT_TRUE(RunJob(AVI_EVENT_KML_BY_GROUP, records));
    messages.onMessage = nullptr;
    EXPECT_EQ(Code(), JobCode::kSourceLost) << outcome.status.Describe();
    EXPECT_NE(outcome.status.Describe().find("cannot read PICT0001"), std::string::npos) << outcome.status.Describe();
    EXPECT_FALSE(fs::exists(dir.File("pulled.kml")));
}

TEST_F(KmlJobs, TheGpsLogGivesOneCompleteFilePerDayWithALinePerDrive) {
    MakeCard(3);
    Write(1, SmallRecording(kStart, 30));
    // The log goes into slot 3, and the expected bytes are later read back from that slot by each
    // segment's offset and length.
    card->card().writeGpsLog(3, mkcard::demoGpsLog(mkcard::Route::cityDrive(), {2024, 5, 17, 0, 0, 0}, 2, 20));
    OpenReader();
    const std::vector<GPSLOG_LIST> list = reader->GetGPSLogList();
    ASSERT_EQ(list.size(), 3u) << "the first evening drive starts without a fix and is not listed";
    gpsLog = list;
    // No recordings are named, since the drives come from gpsLog. The path is the folder, in which
    // the job creates one Gps_Log file per day.
    std::vector<JobRecord> records{Record({}, dir.File(""))};
    ASSERT_TRUE(RunJob(AVI_EVENT_KML_BY_GPSLOG, records));
    EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();

    std::map<std::string, std::vector<std::pair<double, double>>> expected;
    std::map<std::string, int> drives;
    for (const GPSLOG_LIST& segment : list) {
        // Builds the date part of the file name, such as 20240517. The year counts from 2000 and a
        // day below 10 gets a leading zero; the month is fixed because the log starts in mid-May
        // and covers two days.
        const std::string day = std::to_string(2000 + segment.startTime[0]) + "05" +
                                (segment.startTime[2] < 10 ? "0" : "") + std::to_string(segment.startTime[2]);
        const auto bytes = card->card().image().read(SlotOffset(3) + segment.fileOffset, segment.length);
        const auto points = Expected(bytes, false);
        expected[day].insert(expected[day].end(), points.begin(), points.end());
        // A segment without usable fixes yields no line and so adds nothing to the day's count.
        drives[day] += points.empty() ? 0 : 1;
    }
    ASSERT_EQ(expected.size(), 2u);
    // The map is ordered by date text, so its last entry is the later day. Two drives there are
    // what makes the check for separate lines meaningful.
    ASSERT_EQ(drives.rbegin()->second, 2) << "the second day has two drives";
    for (const auto& [day, points] : expected) {
        SCOPED_TRACE(day);
        const std::string path = dir.File("Gps_Log" + day + ".kml");
        const std::vector<uint8_t> bytes = ReadFile(path);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text.size() - text.rfind("</kml>\r\n"), 8u) << "a complete document";
        const OgrTrack track = ReadWithOgrinfo(path);
        EXPECT_EQ(track.lineStrings, drives[day]) << "no line joins one drive to the next";
        // The track's name is the same date with slashes: 20240517 becomes 2024/05/17.
        EXPECT_EQ(track.name, day.substr(0, 4) + "/" + day.substr(4, 2) + "/" + day.substr(6, 2));
        ExpectSamePoints(track, points, drives[day]);
    }
}

}  // namespace
