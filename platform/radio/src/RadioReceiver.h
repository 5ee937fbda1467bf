#ifndef RADIO_RECEIVER_H_
#define RADIO_RECEIVER_H_

#include "RadioSocket.h"

// Starts the radio's I/O thread: it receives each datagram and queues it for
// the dispatch thread while the link is up, and reports a fatal socket error.
// aRadio must outlive the thread.
bool startRadioReceiver(const RadioSocket& aRadio);

#endif
