/*
 * Program entry point: passes the command line to VardoMain and returns its exit code.
 */
#include "app/program_startup.h"

int main(int argc, char** argv) { return VardoMain(argc, argv); }
