/*
 * Program entry: hands the arguments to runCompanion and exits with its status.
 */
#include "phone/companion/CompanionMain.h"

int main(int argc, char** argv) { return tavrin::companion::runCompanion(argc, argv); }
