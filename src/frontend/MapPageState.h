// The map window's values as its page reads them, and how the main window's
// calls change them. The window pushes Values() to the page after every
// call and answers the page's questions from them.
//
// States (map_status): "init" when the page is built, "ready" when playback
// starts or the group's track is reset, "running" with the first GPS sample,
// "pause" and "stop" with the transport commands, "setmark" when the group
// changes; the next sample then turns "setmark" into "ready" with a zero
// position (the page keeps its old marker until a valid position arrives),
// and the one after into "running".
#pragma once

#include "frontend/MapTrack.h"
#include "VideoCtx/GpsValEntry.h"

#include <cstdint>
#include <string>

// Map pages: 0 the world map, 1 the mainland-China map.
inline constexpr int kWorldMapPage = 0;
inline constexpr int kChinaMapPage = 1;

inline constexpr const char* kMapInit = "init";
inline constexpr const char* kMapReady = "ready";
inline constexpr const char* kMapRunning = "running";
inline constexpr const char* kMapPause = "pause";
inline constexpr const char* kMapStop = "stop";
inline constexpr const char* kMapSetMark = "setmark";

class MapPageState {
public:
    // The page's inputs, by their element names.
    struct Values {
        int map_valid = 1;         // the last sample had a fix (1 after a reset)
        double map_x = 0;          // longitude of the last valid sample
        double map_y = 0;          // latitude of the last valid sample
        double map_speed = 0;      // km/h of the last valid sample
        double map_direction = 0;  // course of the last valid sample
        uint32_t map_jpg_num = 0;  // the last valid sample's frame, counted over the group
        std::string map_status = kMapInit;
        int map_showInfo = 0;  // the GoogleMap ShowInfo setting, then the GPS-info flag
        int m_language = 0;    // the user's default language
        double start_lat = 0;  // where the page starts
        double start_lng = 0;
        int flag_draw = 1;     // the track is drawn
        int m_recMidindx = 0;  // the playing recording's 1-based place in its group

        bool operator==(const Values&) const = default;
    };

    // Page 0 starts at 25.051871 N 121.528403 E, page 1 (mainland China)
    // at 22.541327324575 N 113.93383441936 E.
    MapPageState(int page, int showInfo, int language);

    int Page() const { return page_; }
    const Values& Bound() const { return values_; }

    // Position, speed and course 0, valid 1, "ready".
    void Ready();
    void Pause() { values_.map_status = kMapPause; }
    void Stop() { values_.map_status = kMapStop; }
    void SetMark() { values_.map_status = kMapSetMark; }

    // A GPS sample of the playing recording (at `position` in its group),
    // with the main window's GPS-info flag.
    void OnGpsSample(const GpsValEntry& sample, int showInfo, const MapGroupPosition& position);

    // JS2C_GetrecMidindx: takes the playing recording's place in its group
    // and returns it as a decimal number.
    std::string GetrecMidindx(const MapGroupPosition& position);
    // JS2C_GetJpgNum: map_jpg_num as a decimal number.
    std::string GetJpgNum() const { return std::to_string(values_.map_jpg_num); }

private:
    int page_;
    Values values_;
};
