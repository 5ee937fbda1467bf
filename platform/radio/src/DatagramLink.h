#ifndef DATAGRAM_LINK_H_
#define DATAGRAM_LINK_H_

#include "RadioSocket.h"

// The link between the stack and the radio: datagrams travel whole, and only
// while the stack has enabled the link.

// The radio that the link sends on, once it is open.
void attachRadio(const RadioSocket& aRadio);

bool isLinkEnabled();

// Runs one received frame into the stack (dispatch thread, inside the
// rendezvous). False when the link was down and the frame dropped.
bool deliverFrame(const ReceivedFrame& aFrame);

#endif
