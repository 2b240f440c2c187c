/*
 * Hands the arguments and the root factory to runHost, whose result becomes the exit code.
 */
#include "host_run.hpp"

int main(int argc, char** argv) { return carvolane::host::runHost(argc, argv, &carvolane::app::createApplicationRoot); }
