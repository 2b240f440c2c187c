// The streaming benchmarks run the controller's event loop in the one
// application made here.

#include <QCoreApplication>

#include "support/application_bench_main.hpp"

int main(int argc, char** argv) { return carvolane::bench::runWithApplication<QCoreApplication>(argc, argv); }
