// GSensorExport: a recording's G-sensor samples and its G-sensor marks as a
// CSV table that spreadsheets and analysis programs read.
//
//   ExportOutcome done = ExportGSensorCsv(source, position, "/home/me/brake.csv", control);
//
// Columns (a header line, then one line per sample or mark, LF line ends):
//   time,frame,x_g,y_g,z_g,mark
//   time   UTC time of the frame: recording start (its local time read in
//          the PC's zone) + frame / frames per second, with milliseconds
//   frame  the video frame the sample belongs to (0-based)
//   x_g, y_g, z_g
//          acceleration in g, three decimals. The recorder stores each axis
//          as a signed 16-bit count, and the recording's G-sensor head holds
//          one sensitivity byte per axis (the gain the recorder was set to,
//          1 to 20). As in the player's G-sensor window, a count is scaled
//          by (1 + 0.05 x gain) and 512 scaled counts are 1 g:
//          g = count x (1 + 0.05 x gain) / 512. The window stops its curves
//          at +-2 g; the table keeps the whole value.
//   mark   empty on sample lines. A mark line stands for a user block the
//          recorder wrote behind an audio chunk (the player's G-sensor
//          mark): the chunk of second k marks frame k x frames per second,
//          its x_g, y_g and z_g are empty, and mark holds the block's bytes
//          in hexadecimal.
// Lines are in frame order, a mark after the samples of its frame.
//
// Results: kDone; kNothingChosen (no such recording); kReadFailed (it
// cannot be opened); kNoGSensorData (no G-sensor samples: nothing is
// written, marks or not); kStopped; kWriteFailed.
#pragma once

#include "export/ExportResult.h"
#include "playback/RecordingSource.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct GSensorMark {
    uint32_t audioChunk = 0;  // 0-based: the chunk of second k
    std::vector<uint8_t> data;
};

// g of a raw count at a sensitivity byte.
double GSensorG(int16_t count, uint8_t gain);

// The CSV text of the whole 8-byte samples of `block`.
std::string GSensorCsvText(std::span<const uint8_t> block, const std::array<uint8_t, 3>& gains,
                           const std::vector<GSensorMark>& marks, int64_t startMs, uint32_t framesPerSecond);

ExportOutcome ExportGSensorCsv(const RecordingSource& source, int position, const std::string& output,
                               const TaskControl& control = {});
