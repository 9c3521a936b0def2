// The pictures a snapshot makes from a frame: conversion and scaling into
// the encoder's full-range 4:2:2 format, and the snapshot's date stamp.
#pragma once

#include "VideoCtx/FfmpegPtr.h"
#include "VideoCtx/Presentation.h"

#include <cstdint>
#include <string>

// The frame's time in local time as "%Y/%m/%d %H:%M:%S" (one space; the
// video output's stamp has two).
std::u16string SnapshotStampText(int64_t secondsSinceEpoch);

// A new YUVJ422P picture of `size` made from `picture` (any format swscale
// reads, YUV of either range or RGB) with bicubic scaling; full range is
// kept full. Null when the scaler or the picture cannot be made.
FramePtr ScaleToYuvj422(const AVFrame& picture, PixelSize size);

// Stamps a YUVJ422P picture with its date and time where the video output
// stamps field-rate pictures (DateStampPlaces): font style 0, white (Y 255,
// U 128, V 128) on black (Y 0, U 128, V 128). False, and the picture
// unchanged, for another format or when it cannot be made writable.
bool StampSnapshotDate(AVFrame& picture, int64_t secondsSinceEpoch);
