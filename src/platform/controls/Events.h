#pragma once

// Serves every event that is pending now (paints, timers, input) and returns.
void ProcessMessages();
