// The client process of the remote load test: logged-in readers that check every line,
// and the abuse (dropped connections, garbage, a megabyte without a line end, half-open
// connections). Runs in the forked child, without Qt; talks to the server process over
// two pipes.
#pragma once

namespace varlo::load {

struct ClientPlan {
    int readers = 200;
    int watchers = 10;  // readers that stay logged in through the abuse
    int drops = 1000;
    int garbage = 50;
    int megabytes = 5;
    int idle = 50;
    int halfClosed = 50;
};

// Returns the process exit code: 0 when every check held.
int RunClients(const ClientPlan& plan, int toServer, int fromServer);

}  // namespace varlo::load
