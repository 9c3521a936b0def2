// The kinds of card job the job thread runs (the value stored as the job
// kind; 0 = none) and the trace name of each.
#pragma once

enum JobKind : int {
    AVI_EVENT_NONE = 0,
    AVI_EVENT_PLAY = 2,
    AVI_EVENT_RECORD_BY_TIME = 3,
    AVI_EVENT_RECORD_BY_GROUP = 4,
    AVI_EVENT_REPAIR = 5,
    AVI_EVENT_DELETE_BY_GROUP = 6,
    AVI_EVENT_UNLOCK_BY_GROUP = 7,
    AVI_EVENT_REPAIR_BY_GROUP = 8,
    AVI_EVENT_KML_BY_GROUP = 9,
    AVI_EVENT_KML_BY_GPSLOG = 10,
};

// "AVI_EVENT_RECORD_BY_GROUP" and so on; "AVI_EVENT_UNKNOWN" for other values.
inline const char* JobKindName(int kind) {
    switch (kind) {
    case AVI_EVENT_PLAY:
        return "AVI_EVENT_PLAY";
    case AVI_EVENT_RECORD_BY_TIME:
        return "AVI_EVENT_RECORD_BY_TIME";
    case AVI_EVENT_RECORD_BY_GROUP:
        return "AVI_EVENT_RECORD_BY_GROUP";
    case AVI_EVENT_REPAIR:
        return "AVI_EVENT_REPAIR";
    case AVI_EVENT_DELETE_BY_GROUP:
        return "AVI_EVENT_DELETE_BY_GROUP";
    case AVI_EVENT_UNLOCK_BY_GROUP:
        return "AVI_EVENT_UNLOCK_BY_GROUP";
    case AVI_EVENT_REPAIR_BY_GROUP:
        return "AVI_EVENT_REPAIR_BY_GROUP";
    case AVI_EVENT_KML_BY_GROUP:
        return "AVI_EVENT_KML_BY_GROUP";
    case AVI_EVENT_KML_BY_GPSLOG:
        return "AVI_EVENT_KML_BY_GPSLOG";
    default:
        return "AVI_EVENT_UNKNOWN";
    }
}
