// Clips as MP4: ffprobe reads H.264 and AAC of the right length, ffmpeg
// decodes them again and the frame codes the simulator draws show every
// frame once and in order across recordings; the sound's onsets (a
// different tone in each recording) meet the pictures; the overlay's text
// is found in the picture; a stop or a refusal leaves no file.
#include "ExportTestSupport.h"

#include "VideoCtx/COverlayController.h"
#include "VideoCtx/TextRasterizer.h"
#include "container/KVRecords.h"
#include "export/ClipExport.h"
#include "export/ClipOverlay.h"
#include "export/ClipPictures.h"
#include "mkcard/FrameCode.h"
#include "mkcard/PcAvi.h"
#include "playback/RecordingList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace export_test;

namespace {

constexpr double kSyncLimit = 0.045;  // seconds between a picture and its sound

int64_t Epoch(mkcard::DateTime local) {
    std::tm time{};
    time.tm_year = local.year - 1900;
    time.tm_mon = local.month - 1;
    time.tm_mday = local.day;
    time.tm_hour = local.hour;
    time.tm_min = local.minute;
    time.tm_sec = local.second;
    time.tm_isdst = -1;
    return std::mktime(&time);
}

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::vector<uint32_t> Range(uint32_t first, uint32_t end) {
    std::vector<uint32_t> numbers;
    for (uint32_t n = first; n < end; ++n) numbers.push_back(n);
    return numbers;
}

// Amplitude of `frequency` in samples [first, first + count) (Goertzel).
double ToneAmplitude(const std::vector<int16_t>& sound, int rate, double frequency, size_t first, size_t count) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    double s1 = 0, s2 = 0;
    for (size_t i = first; i < first + count && i < sound.size(); ++i) {
        const double s0 = sound[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2)) / static_cast<double>(count);
}

// When the tone of `frequency` sets in at or after `from` seconds: the middle
// of the first 10 ms window (stepped by 1 ms) that holds at least half of
// the tone's full amplitude `full`; -1 when it never does.
double ToneOnset(const std::vector<int16_t>& sound, int rate, double frequency, double from, double full) {
    const size_t window = static_cast<size_t>(rate / 100), step = static_cast<size_t>(rate / 1000);
    for (size_t at = static_cast<size_t>(from * rate); at + window <= sound.size(); at += step)
        if (ToneAmplitude(sound, rate, frequency, at, window) >= full / 2)
            return (static_cast<double>(at) + window / 2.0) / rate;
    return -1;
}

class ClipExportTest : public ExportCardTest {
protected:
    ClipRequest Request(std::vector<int> recordings) {
        ClipRequest request;
        request.recordings = std::move(recordings);
        request.output = dir.File("clip.mp4");
        return request;
    }
};

TEST_F(ClipExportTest, TwoRecordingsOfAGroupGiveEveryFrameOnceWithTheirSoundInStep) {
    MakeCard(2);
    // 1.5 s with one second of sound at 500 Hz, then 2 s at 1500 Hz.
    Write(1, Recording(kStart, 45, {320, 240}, 500));
    Write(2, Recording(kStart.plusSeconds(2), 60, {320, 240}, 1500));
    const RecordingSource source = OpenSource();
    int64_t lastDone = 0, lastTotal = 0;
    TaskControl control;
    control.progress = [&](int64_t done, int64_t total) { lastDone = done, lastTotal = total; };
    const ExportOutcome outcome = ExportClip(source, Request({0, 1}), control);
    ASSERT_EQ(outcome.result, ExportResult::kDone) << outcome.detail;
    EXPECT_EQ(outcome.items, 105);
    EXPECT_EQ(lastDone, 105);
    EXPECT_EQ(lastTotal, 105);
    EXPECT_TRUE(outcome.notes.empty());

    const std::string path = dir.File("clip.mp4");
    const Probe probe = ProbeClip(path);
    ASSERT_EQ(probe.streams.count("video"), 1u);
    ASSERT_EQ(probe.streams.count("audio"), 1u);
    auto video = probe.streams.at("video"), audio = probe.streams.at("audio");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "240");
    EXPECT_EQ(video["nb_read_frames"], "105");
    EXPECT_NEAR(std::stod(video["duration"]), 3.5, 1e-3);
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_NEAR(std::stod(audio["duration"]), 3.5, kSyncLimit) << "the sound lasts as long as the pictures";
    EXPECT_EQ(probe.tags.at("creation_time"), "2024-05-17T00:30:00.000000Z") << "08:30 at UTC+8";

    std::vector<uint32_t> expected = Range(0, 45);
    const std::vector<uint32_t> second = Range(0, 60);
    expected.insert(expected.end(), second.begin(), second.end());
    std::vector<uint32_t> numbers;
    for (const auto& code : FrameCodes(DecodedPictures(path, 320, 240), 320, 240)) numbers.push_back(code.number);
    EXPECT_EQ(numbers, expected) << "every frame once, in order, across the boundary";

    // The clip runs at 30 frames per second (3.5 s, 105 frames), so the second
    // recording's first picture shows at 45 / 30 = 1.5 s: its 1500 Hz tone must
    // set in there, after the first recording's second of 500 Hz and half a
    // second of silence (no sound was recorded for the last half second).
    const int rate = 16000;
    const std::vector<int16_t> sound = DecodedSound(path, rate);
    const double full = ToneAmplitude(sound, rate, 500, rate / 4, rate / 2);
    EXPECT_GT(full, 4000) << "the tone's amplitude is 8000";
    EXPECT_NEAR(ToneOnset(sound, rate, 500, 0, full), 0.0, kSyncLimit)
        << "the first sound starts with the first picture";
    EXPECT_LT(ToneAmplitude(sound, rate, 500, rate * 1.1, rate / 4), full / 10) << "silence from 1.0 s";
    EXPECT_NEAR(ToneOnset(sound, rate, 1500, 0, full), 1.5, kSyncLimit)
        << "the second recording's sound meets its picture";
}

TEST_F(ClipExportTest, ATimeRangeOfOneCameraWithTheOverlayBurnedIn) {
    MakeCard(2);
    const mkcard::RecordingSpec first = Recording(kStart, 60, {1280, 480});
    Write(1, first);
    Write(2, Recording(kStart.plusSeconds(2), 60, {1280, 480}));
    const RecordingSource source = OpenSource();
    ClipRequest request = Request({0, 1});
    request.from = Epoch(kStart.plusSeconds(1));
    request.to = Epoch(kStart.plusSeconds(3));
    request.channel = ClipChannel::kCamera2;
    request.overlay = true;
    request.threads = 2;
    const ExportOutcome outcome = ExportClip(source, request);
    ASSERT_EQ(outcome.result, ExportResult::kDone) << outcome.detail;

    const std::string path = dir.File("clip.mp4");
    Probe probe = ProbeClip(path);
    EXPECT_EQ(probe.streams["video"]["width"], "640") << "the right camera's half";
    EXPECT_EQ(probe.streams["video"]["height"], "480");
    EXPECT_EQ(probe.streams["video"]["nb_read_frames"], "60");
    EXPECT_EQ(probe.tags["creation_time"], "2024-05-17T00:30:01.000000Z") << "the first frame's time";

    const std::vector<std::vector<uint8_t>> pictures = DecodedPictures(path, 640, 480);
    std::vector<uint32_t> expected = Range(30, 60);
    const std::vector<uint32_t> second = Range(0, 30);
    expected.insert(expected.end(), second.begin(), second.end());
    std::vector<uint32_t> numbers;
    for (const auto& code : FrameCodes(pictures, 640, 480)) {
        EXPECT_EQ(code.channel, 2);
        numbers.push_back(code.number);
    }
    EXPECT_EQ(numbers, expected) << "08:30:01 to 08:30:03: the second half of one, the first half of the other";

    // The overlay of the first picture: frame 30 at 08:30:01 with the GPS
    // sample of second 1, written out here from the sample's own fields. At
    // 640 pixels the position does not fit beside date and speed: two lines
    // at the bottom left.
    const GpsSample fix = *GpsSample::Decode(mkcard::encodeGpsSample(first.gps[1]));
    char speed[32], position[64];
    std::snprintf(speed, sizeof speed, "%ld km/h", std::lround(fix.SpeedKmh()));
    std::snprintf(position, sizeof position, "N%.5f E%.5f", fix.Latitude(), fix.Longitude());
    const std::vector<OverlayLine> lines =
        ClipOverlayLines({u"2024/05/17 08:30:01", Utf16(speed), Utf16(position)}, 640, 480, false);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (OverlayLine{u"2024/05/17 08:30:01  " + Utf16(speed), 8, 480 - 4 - 20 - 22}));
    EXPECT_EQ(lines[1], (OverlayLine{Utf16(position), 8, 480 - 4 - 20}));

    // Pixels of a line's cell that the picture gets wrong: set pixels must be
    // light, clear ones dark (the text is white on a black band).
    auto mismatches = [&](const std::u16string& text, const OverlayLine& place) {
        const TextBitmap bitmap =
            RenderText(CodePointsOf(text), OverlayFont(ClipOverlayStyle(480)), TextRendering::Monochrome);
        EXPECT_GT(bitmap.width, 150);
        int wrongPixels = 0;
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width && place.x + x < 640; ++x) {
                const uint8_t luma = pictures[0][static_cast<size_t>(place.y + y) * 640 + place.x + x];
                wrongPixels += bitmap.At(x, y) != 0 ? luma < 128 : luma >= 128;
            }
        return static_cast<double>(wrongPixels) / (bitmap.width * bitmap.height);
    };
    for (const OverlayLine& line : lines) EXPECT_LT(mismatches(line.text, line), 0.01);
    // Another second and another speed digit do not match (some 60 of the cell's 7000 pixels).
    const std::u16string wrong = u"2024/05/17 08:30:02  " + Utf16(speed).substr(0, 1) + u"9 km/h";
    EXPECT_GT(mismatches(wrong, lines[0]), mismatches(lines[0].text, lines[0]) + 0.004);
}

TEST_F(ClipExportTest, BackupFilesWithPcmSoundAndFramesThatDoNotDecode) {
    // A backup file keeps its sound as 16-bit PCM; the second file's movie
    // list was cut, so its last 20 frames come back empty.
    mkcard::MediaSource media;
    mkcard::PcAviSpec backup;
    backup.recording = Recording(kStart, 60, {320, 240}, 750);
    mkcard::writePcAvi(dir.File("a-0.avi"), backup, media);
    mkcard::RecordingSpec cut = Recording(kStart.plusSeconds(2), 60, {320, 240}, 750);
    cut.damage.movieListCutAtFrame = 40;
    MakeCard(1);
    Write(1, cut);
    const RecordingSource files = OpenFolder(dir.path().string() + "/");
    ASSERT_EQ(files.Size(), 1);
    ExportOutcome outcome = ExportClip(files, Request({0}));
    ASSERT_EQ(outcome.result, ExportResult::kDone) << outcome.detail;
    const std::vector<int16_t> sound = DecodedSound(dir.File("clip.mp4"), 16000);
    EXPECT_GT(ToneAmplitude(sound, 16000, 750, 1600, 16000), 6000) << "the PCM tone, amplitude 8000";
    EXPECT_NEAR(ToneOnset(sound, 16000, 750, 0, 8000), 0.0, kSyncLimit);

    const RecordingSource source = OpenSource();
    outcome = ExportClip(source, Request({0}));
    ASSERT_EQ(outcome.result, ExportResult::kDone) << outcome.detail;
    EXPECT_EQ(outcome.notes,
              std::vector<std::string>{"PICT0001: 20 frames that cannot be decoded show the picture before them"});
    std::vector<uint32_t> numbers;
    for (const auto& code : FrameCodes(DecodedPictures(dir.File("clip.mp4"), 320, 240), 320, 240))
        numbers.push_back(code.number);
    std::vector<uint32_t> expected = Range(0, 40);
    expected.resize(60, 39);
    EXPECT_EQ(numbers, expected) << "the clip keeps its length and timing";
}

TEST_F(ClipExportTest, AStopRemovesThePartialFile) {
    MakeCard(1);
    Write(1, Recording(kStart, 90));
    const RecordingSource source = OpenSource();
    std::atomic<TaskStop> stop{TaskStop::kRun};
    int64_t reached = 0;
    TaskControl control;
    control.stop = &stop;
    control.progress = [&](int64_t done, int64_t) {
        reached = done;
        if (done == 10) stop = TaskStop::kStopped;
    };
    const ExportOutcome outcome = ExportClip(source, Request({0}), control);
    EXPECT_EQ(outcome.result, ExportResult::kStopped);
    EXPECT_EQ(reached, 10) << "stopped before the next frame";
    EXPECT_FALSE(Exists(dir.File("clip.mp4")));
}

TEST_F(ClipExportTest, RefusalsGiveTheReasonAndLeaveNoFile) {
    MakeCard(1);
    Write(1, Recording(kStart, 30));
    const RecordingSource source = OpenSource();
    struct Case {
        std::function<void(ClipRequest&)> change;
        ExportResult result;
        std::string detail;
    };
    const Case cases[] = {
        {[](ClipRequest& r) { r.channel = ClipChannel::kCamera2; }, ExportResult::kNoSuchChannel, "holds one camera"},
        {[](ClipRequest& r) { r.from = Epoch(kStart.plusSeconds(5)); }, ExportResult::kNothingInRange, "time range"},
        {[](ClipRequest& r) { r.recordings.clear(); }, ExportResult::kNothingChosen, "no recording"},
        {[](ClipRequest& r) { r.recordings = {3}; }, ExportResult::kNothingChosen, "no recording 4"},
        {[&](ClipRequest& r) { r.output = dir.File("missing/clip.mp4"); }, ExportResult::kWriteFailed,
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        ClipRequest request = Request({0});
        c.change(request);
        SCOPED_TRACE(c.detail);
        const ExportOutcome outcome = ExportClip(source, request);
        EXPECT_EQ(outcome.result, c.result) << ExportResultName(outcome.result) << ": " << outcome.detail;
        EXPECT_NE(outcome.detail.find(c.detail), std::string::npos) << outcome.detail;
        EXPECT_FALSE(Exists(request.output));
    }
}

TEST(ClipPlan, KeepsTheFramesWhoseTimeLiesInTheRange) {
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    auto info = [](mkcard::DateTime start, uint8_t fps, uint32_t frames) {
        KVFileInfo record;
        record.header.startTime = {static_cast<uint8_t>(start.year - 2000), static_cast<uint8_t>(start.month),
                                   static_cast<uint8_t>(start.day),         static_cast<uint8_t>(start.hour),
                                   static_cast<uint8_t>(start.minute),      static_cast<uint8_t>(start.second)};
        record.header.framesPerSecond = fps;
        record.header.totalFrames = frames;
        return record;
    };
    const RecordingSource source =
        RecordingSource::Files({info(kStart, 30, 90), info(kStart.plusSeconds(3), 15, 45),
                             info(kStart.plusSeconds(6), 0, 30), info(kStart.plusSeconds(9), 25, 0)});
    const int64_t t0 = Epoch(kStart);
    struct Case {
        std::optional<int64_t> from, to;
        std::vector<ClipPart> parts;
        const char* what;
    };
    const Case cases[] = {
        {{}, {}, {{0, 0, 90, 30}, {1, 0, 45, 15}}, "whole recordings; none without frame rate or frames"},
        {t0 + 2, {}, {{0, 60, 90, 30}, {1, 0, 45, 15}}, "from the third second on"},
        {t0 + 1, t0 + 4, {{0, 30, 90, 30}, {1, 0, 15, 15}}, "across the boundary"},
        {t0 - 100, t0 + 3, {{0, 0, 90, 30}}, "a range that ends where the second recording starts"},
        {t0 + 60, t0 + 70, {}, "after every recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClipRequest request;
        request.recordings = {0, 1, 2, 3};
        request.from = c.from;
        request.to = c.to;
        EXPECT_EQ(PlanClip(source, request), c.parts);
    }
}

}  // namespace
