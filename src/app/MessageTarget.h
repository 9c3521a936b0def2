// Messages from the engine to the front end.
//
// The engine reports playback events, positions, GPS and G-sensor data, card
// loss and job progress as numbered messages. A MessageTarget receives them:
// the GUI turns them into Qt events whose type numbers are the message
// numbers, the command-line tool into progress output, tests into a record.
//
// Post queues a message and returns at once; nothing in the engine waits for
// the receiver to handle a message. A payload (a GPS sample, a G-sensor
// buffer, an operation's result ...) travels as an owning object: the
// receiver keeps or drops it, nobody frees a raw pointer by hand.
//
// 8046 and 8047 are the engine object's own (frontend/PlayerEngine.h): the
// completion of an operation the window asked for, with its result, and the
// progress of a long one. A card job's end is its operation's completion
// too (8046 with the job's outcome), so the numbers that once ended a job —
// 8025 "job done", 8032 "job error", 8033 "repair done" — are no longer
// posted; only its progress is (8044 start, 8026 step).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

enum AppMessage : uint32_t {
    UM_PLAY_END = 8024,
    UM_JOB_STEP = 8026,
    UM_PLAY_NEXT = 8027,
    UM_GPS_SAMPLE = 8031,
    UM_GPS_CLEAR = 8034,
    UM_GSENSOR_DATA = 8035,
    UM_GSENSOR_INFO = 8036,
    UM_PLAY_POS = 8037,
    UM_PLAY_LENGTH = 8038,
    UM_PLAY_REDRAW = 8039,
    UM_GSENSOR_CLOSE = 8040,
    UM_MAP_CLOSE = 8041,
    UM_DOCK_TOGGLE = 8042,
    UM_SOURCE_LOST = 8043,
    UM_JOB_START = 8044,
    UM_GSENSOR_MARK = 8045,
    UM_ENGINE_DONE = 8046,
    UM_ENGINE_PROGRESS = 8047,
    UM_SLIDER_DRAG = 10449,
    UM_SLIDER_DROP = 10450,
};

// Base of every payload; receivers recover the concrete type with
// dynamic_cast or PayloadOf<T>::From.
struct MessagePayload {
    virtual ~MessagePayload() = default;
};

template <class T>
struct PayloadOf final : MessagePayload {
    explicit PayloadOf(T v) : value(std::move(v)) {}
    T value;

    static std::unique_ptr<MessagePayload> Make(T v) { return std::make_unique<PayloadOf<T>>(std::move(v)); }
    static const T* From(const MessagePayload* payload) {
        auto* typed = dynamic_cast<const PayloadOf<T>*>(payload);
        return typed ? &typed->value : nullptr;
    }
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;

    // Called on any engine thread; must not wait for the receiver.
    virtual void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload = nullptr) = 0;
};
