/*
 * Hands control to qv::run(), which ends the process and never returns.
 */
#include "lib/run.hpp"

int main() {
  qv::run();
  return 0;
}
