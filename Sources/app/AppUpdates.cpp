#include "Sources/app/AppUpdates.hpp"

AppUpdates::AppUpdates() : automaticallyChecksForUpdates(true) {}

void AppUpdates::checkForUpdates() {}
