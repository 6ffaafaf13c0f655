/*
 * Probes for the avahi daemon with a throwaway client on each call, caching nothing.
 */
#include "app/dnssd.h"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>

bool avahi_daemon_answers() {
    AvahiSimplePoll *poll = avahi_simple_poll_new();
    if (!poll) return false;
    int error = 0;
    AvahiClient *client = avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &error);
    const bool answers = client != nullptr;
    // The client still uses the poll object, so it goes first.
    if (client) avahi_client_free(client);
    avahi_simple_poll_free(poll);
    return answers;
}
