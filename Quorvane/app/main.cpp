/*
 * Hands the arguments to runApplication and returns its exit status.
 */
#include "Quorvane/app/application.h"

int main(int argc, char** argv) { return quorvane::runApplication(argc, argv); }
