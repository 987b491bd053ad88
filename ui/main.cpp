// multi-lumivesta: finds the audio and audio-over-IP devices on the local network.

#include "ui/Application.h"
#include "ui/Program.h"

int main(int argc, char** argv) {
    Application application(argc, argv);
    return runProgram(thisMachine());
}
