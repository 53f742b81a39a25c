#pragma once
// Tests that change what the whole process sees (its mounts, the calls the kernel allows it) run
// in a forked child, so that nothing of it reaches the test run or the host.

#include <functional>
#include <string>

namespace padprobe::test {

// Runs Body in a forked child and gives what it gave: empty when all went as it should, else
// what did not. A child that ends otherwise gives a text that says how.
std::string InForkedChild(const std::function<std::string()>& Body);

// Makes openat2 fail with Error in this process and every one it starts, as a kernel without it
// (ENOSYS) or a sandbox that forbids it (EPERM) would; false where no filter can be set.
bool RefuseOpenat2(int Error);

} // namespace padprobe::test
