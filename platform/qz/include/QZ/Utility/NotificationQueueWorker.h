#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>
#include <Poco/Runnable.h>

#include <vector>

namespace QZ
{
namespace Utility
{

// Base of a worker that runs on a pool thread and takes its orders from a
// notification queue.
class NotificationQueueWorker : public Poco::Runnable
{
public:
    // Is told of every notification that is not the stop notification.
    class Subscriber
    {
    public:
        virtual ~Subscriber() = default;
        virtual void notify(const Poco::AutoPtr<Poco::Notification>& notification) = 0;
    };

    // The queue belongs to the caller and must outlive the worker; subscribers
    // may be null.
    NotificationQueueWorker(Poco::NotificationQueue* queue, std::vector<Subscriber*>* subscribers);
    ~NotificationQueueWorker() override;

    // True for the stop notification (action ACTION_TERMINATE): the worker must
    // stop. Any other notification goes to the subscribers, and the result is
    // false.
    virtual bool handleNotification(Poco::AutoPtr<Poco::Notification> notification);

protected:
    // The next notification, waiting at most milliseconds; null at time-out.
    // The caller owns the returned reference.
    Poco::Notification* waitDequeueNotification(long milliseconds);

    Poco::NotificationQueue* queue() const { return _queue; }

private:
    Poco::NotificationQueue* _queue;
    std::vector<Subscriber*>* _subscribers;
};

} // namespace Utility
} // namespace QZ
