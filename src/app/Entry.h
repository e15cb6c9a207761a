#pragma once

// The program: refuses a second instance, creates the main window and the
// hidden big map window, and runs the event loop until the main window closes.
int RunQuorvane(int argc, char *argv[]);
