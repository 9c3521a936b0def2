// The snapshot file writers.
//
//   SaveJPEG         the 440-byte plain header, then the picture's data
//                    behind its own leading segments (JpegBodyOffset)
//   SaveJPEGWithGps  the GPS header (JpegHeaders.h) filled from the
//                    record's latitude, longitude, speed and time, then the
//                    picture's data behind its own leading segments
//   SaveJPEG2        the data as it is
//
// Files are created (or truncated) at the path as given. Failures are told
// on standard error, as the player always did: "SaveJPEG - Error creating
// file %s", "SaveJPEG - Error writing to file %s", "Error creating file %s",
// "Error writing to file %s", "SaveJPEG2 - Error creating file %s",
// "SaveJPEG2 - Error writing to file %s"; SaveJPEGWithGps also tells
// "Wrote file %s" on standard output. Data that is not a JPEG picture is not
// put behind a header: "<writer> - Not a JPEG picture, %s not written" on
// standard error, and no file is created. Each writer returns true when the
// whole file was written.
#pragma once

#include "VideoCtx/VideoFrameRecord.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>

bool SaveJPEG(std::span<const uint8_t> data, const std::filesystem::path& path);
bool SaveJPEGWithGps(const VideoFrameRecord& record, const std::filesystem::path& path);
bool SaveJPEG2(std::span<const uint8_t> data, const std::filesystem::path& path);

// Creates (or truncates) the file and writes the parts one after another.
enum class FileWriteResult { Written, NotCreated, NotWritten };
FileWriteResult WriteFileParts(const std::filesystem::path& path,
                               std::initializer_list<std::span<const uint8_t>> parts);
