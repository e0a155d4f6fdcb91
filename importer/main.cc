/*
 * Starts evkin: the shared ProgramMain gets the command line and evkin::Run to call.
 */
#include "formats/program_main.h"
#include "importer/evkin.h"

int main(int argc, char** argv) { return evk::ProgramMain(argc, argv, evkin::Run); }
