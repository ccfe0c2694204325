#include "updater/app/UpdaterApp.h"

int main() {
  tavrin::runUpdater();
  return 0;
}
