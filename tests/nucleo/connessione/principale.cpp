// The main of the test programs that talk HTTPS to the test server on loopback through libcurl
// (the health check's and the updater's).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "tarno/connessione/connessione.hpp"

int main(int argc, char** argv) {
  // The test server writes to sockets the client may already have closed.
  std::signal(SIGPIPE, SIG_IGN);
  // Loopback only: a proxy from the developer's environment must not get in the way.
  ::setenv("no_proxy", "*", 1);
  ::testing::InitGoogleTest(&argc, argv);
  const tarno::connessione::AmbienteCurl curl;
  return RUN_ALL_TESTS();
}
