// multi-lumivesta: finds the audio and audio-over-IP devices on the local network.

#include "ui/Application.h"
#include "ui/Program.h"

#ifdef LUMIVESTA_FONTCONFIG
#include <fontconfig/fontconfig.h>

#include <thread>
#endif

int main(int argc, char** argv) {
#ifdef LUMIVESTA_FONTCONFIG
    // Fontconfig reads its configuration and font caches the first time a font
    // is needed, on the window's thread, before the window can be shown. Read
    // here on a second thread they are ready by then: the application object's
    // connection to the display takes as long. Fontconfig keeps one
    // configuration for the process and is safe to start from any thread.
    const std::jthread fontConfiguration([] { FcInit(); });
#endif
    Application application(argc, argv);
    return runProgram(thisMachine());
}
