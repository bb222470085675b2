#pragma once
// The window side of start-up: the saved summon shortcut is read and registered
// with the shell's global-shortcut service (registered before setup).
#include "app/setup.h"

namespace pastorium::app {

void window_start_services(StartServices& services);

}  // namespace pastorium::app
