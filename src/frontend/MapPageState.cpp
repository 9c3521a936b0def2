/*
 * Holds the values the map page binds to and changes them with playback: a GPS sample updates
 * position, speed, course and frame, while the status string decides whether the track starts over
 * or runs on.
 */
#include "frontend/MapPageState.h"

MapPageState::MapPageState(int page, int showInfo, int language) : page_(page) {
    values_.map_showInfo = showInfo;
    values_.m_language = language;
    if (page == kChinaMapPage) {
        values_.start_lat = 22.541327324575;
        values_.start_lng = 113.93383441936;
    } else {
        values_.start_lat = 25.051871;
        values_.start_lng = 121.528403;
    }
}

void MapPageState::Ready() {
    values_.map_x = values_.map_y = values_.map_speed = values_.map_direction = 0;
    values_.map_valid = 1;
    values_.map_status = kMapReady;
}

void MapPageState::OnGpsSample(const GpsValEntry& sample, int showInfo, const MapGroupPosition& position) {
    values_.map_showInfo = showInfo;
    values_.map_valid = sample.valid;
    if (sample.valid != 0) {
        values_.map_x = sample.longitude;
        values_.map_y = sample.latitude;
        values_.map_speed = sample.speed;
        values_.map_direction = sample.heading;
        values_.map_jpg_num = position.PictureNumber(static_cast<uint32_t>(sample.timeKey));
    }
    // The status is tested after the sample is stored, because Ready() then clears position, speed
    // and course again. A valid sample's map_jpg_num survives that reset.
    if (values_.map_status == kMapSetMark) {
        Ready();
    } else {
        values_.map_status = kMapRunning;
    }
}

std::string MapPageState::GetrecMidindx(const MapGroupPosition& position) {
    values_.m_recMidindx = position.recMidindx;
    return std::to_string(values_.m_recMidindx);
}
