/*
 * Gives queue workers a shared dispatch step: stop orders are recognised, every other notification
 * is passed to the subscribers, and dequeuing waits on the caller's queue.
 */
#include "QZ/Utility/NotificationQueueWorker.h"
#include "QZ/Utility/Notification.h"

namespace QZ
{
namespace Utility
{

NotificationQueueWorker::NotificationQueueWorker(Poco::NotificationQueue* queue,
                                                 std::vector<Subscriber*>* subscribers)
    : _queue(queue), _subscribers(subscribers)
{
}

NotificationQueueWorker::~NotificationQueueWorker() = default;

bool NotificationQueueWorker::handleNotification(Poco::AutoPtr<Poco::Notification> notification)
{
    // Notifications of other types are never stop orders and go to the subscribers.
    const auto* order = dynamic_cast<const Notification*>(notification.get());
    if (order && order->action() == Notification::ACTION_TERMINATE)
        return true;
    // Subscribers are called in vector order on the worker's thread, each with the same
    // reference-counted notification.
    if (_subscribers)
        for (Subscriber* subscriber : *_subscribers)
            subscriber->notify(notification);
    return false;
}

Poco::Notification* NotificationQueueWorker::waitDequeueNotification(long milliseconds)
{
    return _queue->waitDequeueNotification(milliseconds);
}

} // namespace Utility
} // namespace QZ
