#pragma once
// The status-bar step of start-up: the icon and its menu in the built-in
// language. The shell registers its Tray first.
#include "app/setup.h"

namespace pastorium::app {

void status_bar_start_services(StartServices& services);

}  // namespace pastorium::app
