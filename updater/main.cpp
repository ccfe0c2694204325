#include "updater/app/UpdaterApp.h"
#include "common/Text.h"

// Loads texts, then runs the updater; exit status always 0.
int main() {
  tavrin::initTexts();
  tavrin::runUpdater();
  return 0;
}
