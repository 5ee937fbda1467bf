/*
 * Keeps the two codes and the reply queue and event as plain pointers; neither is owned, so the
 * destructor releases nothing.
 */
#include "QZ/Utility/Notification.h"

namespace QZ
{
namespace Utility
{

Notification::Notification(ACTION action, ACTION subAction, Poco::NotificationQueue* replyQueue,
                           Poco::Event* event)
    : _action(action), _subAction(subAction), _replyQueue(replyQueue), _event(event)
{
}

Notification::~Notification() = default;

} // namespace Utility
} // namespace QZ
