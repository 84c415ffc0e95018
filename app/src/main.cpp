/*
 * Passes the arguments to run; its result is the exit status.
 */
#include "run.hpp"

int main(int argc, char** argv) {
  return oxmira::run(argc, argv);
}
