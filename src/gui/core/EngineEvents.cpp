/*
 * Wraps a message in an event that Qt's queue owns and deletes after delivery; a number outside
 * the range of event types is dropped together with its payload.
 */
#include "gui/core/EngineEvents.h"

#include <QCoreApplication>

EngineEvent::EngineEvent(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload)
    : QEvent(static_cast<QEvent::Type>(message)), value_(value), payload_(std::move(payload)) {}

bool EngineEvent::IsEventType(uint32_t message) { return message >= QEvent::User && message <= QEvent::MaxUser; }

void QtMessageTarget::Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) {
    if (!EngineEvent::IsEventType(message)) return;
    QCoreApplication::postEvent(receiver_, new EngineEvent(message, value, std::move(payload)));
}
