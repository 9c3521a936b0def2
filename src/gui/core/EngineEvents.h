// The engine's messages as Qt events.
//
// Engine threads report through a MessageTarget (app/MessageTarget.h).
// QtMessageTarget turns every Post into an EngineEvent queued to a receiver
// object on the window's thread: the event's type number is the message
// number (UM_PLAY_POS arrives as event type 8037), the payload travels with
// the event and belongs to whoever handles it. Posting never waits, so the
// engine's threads are never held up by the window.
//
// The receiver must outlive the target's use: the window destroys its
// engine, which ends every thread that posts, before it goes itself.
#pragma once

#include "app/MessageTarget.h"

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <memory>

class EngineEvent final : public QEvent {
public:
    EngineEvent(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload);

    uint32_t Message() const { return static_cast<uint32_t>(type()); }
    int64_t Value() const { return value_; }
    const MessagePayload* Payload() const { return payload_.get(); }
    // The payload as T, or null when there is none of that type.
    template <class T>
    const T* PayloadAs() const {
        return PayloadOf<T>::From(payload_.get());
    }
    std::unique_ptr<MessagePayload> TakePayload() { return std::move(payload_); }

    // True for the numbers Qt accepts as event types (QEvent::User ..
    // QEvent::MaxUser); every engine message is one.
    static bool IsEventType(uint32_t message);

private:
    int64_t value_;
    std::unique_ptr<MessagePayload> payload_;
};

class QtMessageTarget final : public MessageTarget {
public:
    explicit QtMessageTarget(QObject* receiver) : receiver_(receiver) {}

    // Queues an EngineEvent to the receiver; safe from any thread.
    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) override;

private:
    QObject* const receiver_;
};
