/*
 * Carries the text a test body returns from a forked child to its parent through a pipe, and makes
 * one system call fail with a seccomp filter. The child writes its text and leaves with _exit; the
 * parent reads to the end, then reaps it. A filter once set can't be removed, so RefuseOpenat2
 * belongs in a Body given to InForkedChild.
 */
#include "tests/support/ForkedChild.h"

#include <array>
#include <cstddef>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace padprobe::test {

std::string InForkedChild(const std::function<std::string()>& Body) {
  std::array<int, 2> Pipe{};
  if (::pipe2(Pipe.data(), O_CLOEXEC) != 0)
    return "no pipe";
  const pid_t Child = ::fork();
  if (Child < 0)
    return "no fork";
  if (Child == 0) {
    ::close(Pipe[0]);
    std::string Said;
    try {
      Said = Body();
    } catch (...) {
      Said = "an exception escaped";
    }
    for (std::size_t At = 0; At < Said.size();) {
      const ssize_t Wrote = ::write(Pipe[1], Said.data() + At, Said.size() - At);
      if (Wrote <= 0)
        break;
      At += static_cast<std::size_t>(Wrote);
    }
    ::_exit(0);
  }
  ::close(Pipe[1]);
  // Reading comes before waitpid: a text larger than the pipe holds would otherwise block the
  // child in write while the parent waits for it.
  std::string Said;
  std::array<char, 4096> Buffer{};
  ssize_t Got = 0;
  while ((Got = ::read(Pipe[0], Buffer.data(), Buffer.size())) > 0)
    Said.append(Buffer.data(), static_cast<std::size_t>(Got));
  ::close(Pipe[0]);
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    Said += " (the child ended with status " + std::to_string(Status) + ")";
  return Said;
}

bool RefuseOpenat2(int Error) {
#ifdef SYS_openat2
  // A call number equal to openat2 goes on to the errno return; another skips one instruction to
  // the allow.
  std::array<sock_filter, 4> Filter = {{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(Error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  }};
  sock_fprog Program{static_cast<unsigned short>(Filter.size()), Filter.data()};
  // Without no_new_privs the kernel refuses a filter from an unprivileged process.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &Program) == 0;
#else
  (void)Error;
  return false;
#endif
}

} // namespace padprobe::test
