#pragma once

// TCP sockets on 127.0.0.1 for test servers and fronts. Each answers a file
// descriptor, or -1 on failure.
int listen_on_loopback(int port);
int connect_to_loopback(int port);
