#pragma once
// The stop signals (SIGINT, SIGTERM) held back while output is written, so that a stopped run
// leaves its output in whole lines: a signal that comes while a write is under way ends the run
// by that very signal once the line it cut is whole; one that comes between writes ends it at
// once. POSIX only: Windows stops a process between its writes.

namespace padprobe {

// Puts the holding in place of the signals' default action; a signal ignored from the start
// (a job run in the background by a shell) stays ignored.
void HoldStopSignalsWhileWriting();
// Gives the signals back the actions they had.
void LetStopSignalsGo();

// A write under way, from creation to destruction. The destruction ends the run when a stop
// signal came meanwhile.
class TWholeLinesWrite {
public:
  TWholeLinesWrite();
  ~TWholeLinesWrite();
  TWholeLinesWrite(const TWholeLinesWrite&) = delete;
  TWholeLinesWrite& operator=(const TWholeLinesWrite&) = delete;

  // Whether a stop signal came since the creation.
  [[nodiscard]] static bool Signalled();
  // Ends the run when a stop signal came since the creation; called where the bytes written so
  // far end in a whole line.
  static void StopIfSignalled();
};

} // namespace padprobe
