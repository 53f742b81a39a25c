// Padprobe: tells which version of the LAME encoder produced an MP3 file.

#include "app/Driver.h"
#include "console/Arguments.h"
#include "console/VersionInfo.h"

#ifndef PADPROBE_NO_VERSION_STORE
#include "console/VersionStore.h"
#endif

int main(int Argc, char** Argv) {
#ifndef PADPROBE_NO_VERSION_STORE
  padprobe::SetVersionStore(padprobe::VersionStore);
#endif
  try {
    return padprobe::RunPadprobe(padprobe::ProgramArguments(Argc, Argv));
  } catch (...) {
    // No memory for the arguments: nothing was printed, and no form was chosen.
    return 0;
  }
}
