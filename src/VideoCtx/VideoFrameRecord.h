// One due video frame, handed by the playback thread to the video output.
//
// The record lives only for the call it is passed to: `data` and `extraData`
// are borrowed, and a receiver that needs the bytes later copies them.
#pragma once

#include <cstdint>

// Decoder ids as the recorder's player names them (the decoding library's
// historical codec numbers); the video output maps them to FFmpeg's codecs.
enum VideoDecoderId : uint32_t {
    kDecoderMjpeg = 8,  // video format code 16
    kDecoderH264 = 28,  // video format code 19
};

// What the record says about GPS for this frame.
enum VideoGpsState : uint32_t {
    kGpsUnchanged = 0,  // nothing to report
    kGpsValid = 1,      // latitude, longitude, speed and heading hold a fix
    kGpsNone = 2,       // no GPS for this frame (position fields unset)
    kGpsClear = 3,      // the front end clears its GPS read-out
};

struct VideoFrameRecord {
    const uint8_t* data = nullptr;  // the compressed picture
    uint32_t size = 0;              // bytes at data; 0 = no picture
    uint32_t decoderId = kDecoderMjpeg;
    uint32_t speedLabel = 0;   // label index held by the facade when the frame was due
    int64_t absoluteTime = 0;  // seconds since the epoch: recording start + timestamp
    uint32_t gpsState = kGpsUnchanged;
    uint32_t frameIndex = 0;  // index within the recording
    double latitude = 0;      // decimal degrees, south negative
    double longitude = 0;     // decimal degrees, west negative
    double speed = 0;         // km/h
    double heading = 0;       // degrees
    // With kGpsUnchanged: latitude to heading hold the fix of the sample in
    // force (the frame lies between two samples, at most 60 frames behind a
    // valid one). The state stays kGpsUnchanged, so nothing is reported for
    // the frame, but a snapshot of it carries the position.
    bool positionInForce = false;
    uint32_t extraDataSize = 0;  // decoder extra data (0 = none)
    const uint8_t* extraData = nullptr;

    // True when latitude to heading hold the frame's position: its own fix
    // or the one in force.
    bool HasPosition() const { return gpsState == kGpsValid || (gpsState == kGpsUnchanged && positionInForce); }
};
