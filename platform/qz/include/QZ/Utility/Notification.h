#pragma once

#include <Poco/Event.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>

namespace QZ
{
namespace Utility
{

// A notification between workers: two action codes, and where the sender
// wants an answer, a queue for it and an event to set.
class Notification : public Poco::Notification
{
public:
    enum ACTION
    {
        ACTION_NONE = 0,
        ACTION_TERMINATE = 14,
    };

    Notification(ACTION action, ACTION subAction, Poco::NotificationQueue* replyQueue = nullptr,
                 Poco::Event* event = nullptr);

    ACTION action() const { return _action; }
    ACTION subAction() const { return _subAction; }
    Poco::NotificationQueue* replyQueue() const { return _replyQueue; }
    Poco::Event* event() const { return _event; }

protected:
    ~Notification() override;

private:
    ACTION _action;
    ACTION _subAction;
    Poco::NotificationQueue* _replyQueue;
    Poco::Event* _event;
};

} // namespace Utility
} // namespace QZ
